/*
 * Checks what is typed in the scales editor, builds the texts of its error and delete boxes, and
 * reads and writes the `scales` table. Most writes go through write(), which runs the statement
 * and then calls ScalesRegisterNotifier::registerChanged(). remove() and checkConnections() hold a
 * ScalesRegisterNotifier::Batch for their whole loop and keep going past refused rows, throwing
 * the first refusal at the end. storeStatus() and markSilent() run their statements directly and
 * send no notice.
 */
#include "scales/ScalesRegister.h"

#include "base/Error.h"
#include "db/Statement.h"
#include "scales/ScalesRegisterNotifier.h"

#include <QSqlQuery>
#include <QVariant>

namespace {

bool isAsciiDigit(QChar c)
{
    return c >= QLatin1Char('0') && c <= QLatin1Char('9');
}

// An empty text counts as all digits. Callers test for emptiness themselves where it matters.
bool allDigits(const QString &text)
{
    for (QChar c : text)
        if (!isAsciiDigit(c))
            return false;
    return true;
}

// A port text "reads as a number above 65535": digits whose value is beyond the limit. Only
// digits can be typed, but a pasted text may hold anything; such a text is not a port either.
bool portTooLarge(const QString &text)
{
    if (!allDigits(text))
        return true;
    QString digits = text;
    // Leading zeros are dropped but one digit is always kept, so "00080" becomes "80" and "0000"
    // becomes "0".
    while (digits.size() > 1 && digits.startsWith(QLatin1Char('0')))
        digits.remove(0, 1);
    // The length test comes before toInt(): "99999999999" has eleven digits and is too large even
    // though toInt() would fail on it and give 0. "65536" gives true; "000065535" becomes "65535"
    // and gives false.
    return digits.size() > 5 || digits.toInt() > 65535;
}

} // namespace

QString ConnectionAddress(const QString &connection)
{
    const qsizetype colon = connection.indexOf(QLatin1Char(':'));
    return colon < 0 ? connection : connection.left(colon);
}

QString ConnectionPort(const QString &connection)
{
    const qsizetype colon = connection.indexOf(QLatin1Char(':'));
    return colon < 0 ? QString() : connection.mid(colon + 1);
}

bool IsValidIpAddress(const QString &text)
{
    if (text.isEmpty() || !isAsciiDigit(text.at(0)))
        return false;
    // A trailing or doubled full stop gives a fifth part or an empty part, so "1.2.3.4." and
    // "1..2.3" are rejected.
    const QStringList parts = text.split(QLatin1Char('.'));
    if (parts.size() != 4)
        return false;
    for (const QString &part : parts) {
        if (part.isEmpty() || !allDigits(part))
            return false;
        QString digits = part;
        while (digits.size() > 1 && digits.startsWith(QLatin1Char('0')))
            digits.remove(0, 1);
        // "0255" is stripped to "255" and accepted. "256" and any run longer than three digits
        // after stripping are rejected.
        if (digits.size() > 3 || digits.toInt() > 255)
            return false;
    }
    return true;
}

bool AcceptAddressKey(QChar key)
{
    return isAsciiDigit(key) || key == QLatin1Char('.');
}

bool AcceptPortKey(const QString &currentText, QChar key)
{
    if (!isAsciiDigit(key))
        return false;
    // The key is judged by the text before it is added. From "6553", the key "9" is accepted and
    // gives "65539", which ValidateScalesInput then reports. From "65539", no further digit is
    // accepted.
    return currentText.isEmpty() || !portTooLarge(currentText);
}

bool AcceptNameKey(const QString &currentText, QChar)
{
    // Typing stops once the text holds kScalesNameTypingLimit (64) characters; the key itself does
    // not matter.
    return currentText.size() < kScalesNameTypingLimit;
}

// Each field gives at most one line, address before port. The register is only consulted for an
// address that is non-empty and well formed.
QStringList ValidateScalesInput(const QSqlDatabase &db, const QString &address, const QString &port, qint64 excludedId)
{
    QStringList problems;
    // The user-visible texts are compared nowhere else in this file, but the order of the lines is
    // the order in which the box shows them.
    if (address.isEmpty())
        problems << QStringLiteral("- IP-адрес: параметр не может быть пустым.");
    else if (!IsValidIpAddress(address))
        problems << QStringLiteral("- IP-адрес: параметр задан неверно.");
    else if (ScalesRegister::addressExists(db, address, excludedId))
        problems << QStringLiteral("- IP-адрес: такой IP-адрес уже существует в базе. Введите другой IP-адрес.");
    if (port.isEmpty())
        problems << QStringLiteral("- Порт: параметр не может быть пустым.");
    else if (portTooLarge(port))
        problems << QStringLiteral("- Порт: параметр задан неверно (значение не должно превышать 65535).");
    return problems;
}

// Two problems give the heading line, one line for each problem ending in a newline, and then the
// closing request.
QString ScalesInputErrorText(const QStringList &problems)
{
    QString text = QStringLiteral("Данные введены неверно:\n");
    for (const QString &line : problems)
        text += line + QLatin1Char('\n');
    return text + QStringLiteral("Исправьте ошибки и повторите сохранение данных.");
}

QString DeleteScalesQuestion(int selectedRows, const QString &connection, const QString &name)
{
    // For one row, or for zero, the question names the connection and name it is given.
    if (selectedRows >= 2)
        return QStringLiteral("Удалить выбранные %1 весы?").arg(selectedRows);
    return QStringLiteral("Удалить весы?\n\nПодключение: ") + connection + QStringLiteral("\nНаименование: ") + name;
}

QString RegisterCodeFromProbe(const QString &code)
{
    // Only the exact text "0" is replaced. An empty code stays empty.
    return code == QLatin1String("0") ? QStringLiteral("-") : code;
}

namespace ScalesRegister {

namespace {

// The column order fixes the indexes used in fromQuery(), so a column added here needs its index
// added there too.
const QString kSelect = QStringLiteral(
    "SELECT id, used, usedForRegs, connection, name, scalesCode, isOnline, activeGoods, lastDate, mode, modeStr, "
    "taskNumber, taskQuantity, quantity, packCode, packName, operatorCode, operatorName, lastRegsDate, regsStatus "
    "FROM scales");

// A NULL column reads as 0 or as an empty text, so columns never set, such as isOnline before the
// first check, come back empty.
ScalesRow fromQuery(const QSqlQuery &q)
{
    ScalesRow row;
    row.id = q.value(0).toLongLong();
    row.used = q.value(1).toInt();
    row.usedForRegs = q.value(2).toInt();
    row.connection = q.value(3).toString();
    row.name = q.value(4).toString();
    row.scalesCode = q.value(5).toString();
    row.isOnline = q.value(6).toString();
    row.activeGoods = q.value(7).toString();
    row.lastDate = q.value(8).toString();
    row.mode = q.value(9).toInt();
    row.modeStr = q.value(10).toString();
    row.taskNumber = q.value(11).toString();
    row.taskQuantity = q.value(12).toInt();
    row.quantity = q.value(13).toInt();
    row.packCode = q.value(14).toString();
    row.packName = q.value(15).toString();
    row.operatorCode = q.value(16).toString();
    row.operatorName = q.value(17).toString();
    row.lastRegsDate = q.value(18).toString();
    row.regsStatus = q.value(19).toString();
    return row;
}

QList<ScalesRow> listOf(QSqlQuery query)
{
    QList<ScalesRow> rows;
    while (query.next())
        rows.append(fromQuery(query));
    return rows;
}

// Only these two fixed column names are spliced into statement texts; every value is bound.
const char *tickColumn(ScalesTick tick)
{
    return tick == ScalesTick::Upload ? "used" : "usedForRegs";
}

// A write of the register: the statement, then the grids are told.
QSqlQuery write(const QSqlDatabase &db, const QString &statement, const QVariantList &bound)
{
    QSqlQuery query = Db::run(db, statement, bound);
    ScalesRegisterNotifier::registerChanged();
    return query;
}

} // namespace

QList<ScalesRow> rows(const QSqlDatabase &db)
{
    return listOf(Db::run(db, kSelect + QStringLiteral(" ORDER BY id")));
}

std::optional<ScalesRow> read(const QSqlDatabase &db, qint64 id)
{
    QSqlQuery query = Db::run(db, kSelect + QStringLiteral(" WHERE id = ?"), {id});
    if (!query.next())
        return std::nullopt;
    return fromQuery(query);
}

int count(const QSqlDatabase &db)
{
    return Db::rowCount(db, QStringLiteral("scales"));
}

QList<ScalesRow> ticked(const QSqlDatabase &db, ScalesTick tick)
{
    return listOf(Db::run(db, kSelect + QStringLiteral(" WHERE %1 = 1 ORDER BY id").arg(QLatin1String(tickColumn(tick)))));
}

int tickedCount(const QSqlDatabase &db, ScalesTick tick)
{
    return int(
        Db::scalar(db, QStringLiteral("SELECT COUNT(*) FROM scales WHERE %1 = 1").arg(QLatin1String(tickColumn(tick)))));
}

bool addressExists(const QSqlDatabase &db, const QString &address, qint64 excludedId)
{
    // The prefix is compared with substr, not LIKE: an address holds no wildcard, but a typed
    // text might, and it must match only itself.
    try {
        const QString prefix = address + QLatin1Char(':');
        return Db::scalar(db,
                          QStringLiteral("SELECT COUNT(*) FROM scales WHERE substr(connection, 1, length(?)) = ? "
                                         "AND id <> ?"),
                          {prefix, prefix, excludedId})
               > 0;
    } catch (const VesotrekError &) {
        // A failed lookup reads as no duplicate, so validation does not block the save on a
        // database error.
        return false;
    }
}

// Goes around write() because the insert has to return the new id. The grids are told once, after
// either branch.
qint64 save(const QSqlDatabase &db, qint64 id, const QString &address, const QString &port, const QString &name,
            const QString &activeGoods)
{
    const QString connection = address + QLatin1Char(':') + port;
    qint64 saved = id;
    if (id == 0)
        saved = Db::insert(db,
                           QStringLiteral("INSERT INTO scales (used, usedForRegs, connection, name, activeGoods) "
                                          "VALUES (0, 0, ?, ?, ?)"),
                           {connection, name, activeGoods});
    else
        Db::run(db, QStringLiteral("UPDATE scales SET connection = ?, name = ?, activeGoods = ? WHERE id = ?"),
                {connection, name, activeGoods, id});
    ScalesRegisterNotifier::registerChanged();
    return saved;
}

void remove(const QSqlDatabase &db, const QList<qint64> &ids)
{
    // Each id gets its own DELETE, so a refused row does not stop the rest. Only the first refusal
    // is kept and rethrown.
    ScalesRegisterNotifier::Batch batch;
    std::optional<VesotrekError> refusal;
    for (qint64 id : ids) {
        try {
            write(db, QStringLiteral("DELETE FROM scales WHERE id = ?"), {id});
        } catch (const VesotrekError &error) {
            if (!refusal)
                refusal = error;
        }
    }
    if (refusal)
        throw *refusal;
}

void setAllTicked(const QSqlDatabase &db, ScalesTick tick, bool ticked)
{
    // There is no WHERE clause, so every row of the register gets the same value.
    write(db, QStringLiteral("UPDATE scales SET %1 = ?").arg(QLatin1String(tickColumn(tick))), {ticked ? 1 : 0});
}

void setTicked(const QSqlDatabase &db, qint64 id, ScalesTick tick, bool ticked)
{
    write(db, QStringLiteral("UPDATE scales SET %1 = ? WHERE id = ?").arg(QLatin1String(tickColumn(tick))),
          {ticked ? 1 : 0, id});
}

void setActiveGoods(const QSqlDatabase &db, qint64 id, const QString &entry)
{
    write(db, QStringLiteral("UPDATE scales SET activeGoods = ? WHERE id = ?"), {entry, id});
}

void storeProbeResult(const QSqlDatabase &db, qint64 id, bool answered, const QString &code)
{
    // When the scale did not answer, scalesCode is left untouched and keeps the last code it
    // reported.
    if (answered)
        write(db, QStringLiteral("UPDATE scales SET isOnline = ?, scalesCode = ? WHERE id = ?"),
              {kScalesOnline, RegisterCodeFromProbe(code), id});
    else
        write(db, QStringLiteral("UPDATE scales SET isOnline = ? WHERE id = ?"), {kScalesOffline, id});
}

bool probeAndStore(const QSqlDatabase &db, qint64 id, const QString &connection, const ProbeTimeouts &timeouts)
{
    QString code;
    const bool answered = ProbeScales(connection, code, timeouts);
    storeProbeResult(db, id, answered, code);
    return answered;
}

// afterEach runs even for a row whose write was refused. The count returned is every row read,
// refused or not.
int checkConnections(const QSqlDatabase &db, const ProbeTimeouts &timeouts, const std::function<void()> &afterEach)
{
    // The Batch spans the whole loop, matching the header's promise that the grids are told once
    // at the end.
    ScalesRegisterNotifier::Batch batch;
    // The rows are read first: a probe keeps the window alive, and whatever the user's window
    // does meanwhile must not disturb a cursor over the table.
    const QList<ScalesRow> all = rows(db);
    // A refused write does not keep the other scales from being probed; the first refusal is
    // reported once every row has had its turn.
    std::optional<VesotrekError> refusal;
    for (const ScalesRow &row : all) {
        try {
            probeAndStore(db, row.id, row.connection, timeouts);
        } catch (const VesotrekError &error) {
            if (!refusal)
                refusal = error;
        }
        if (afterEach)
            afterEach();
    }
    if (refusal)
        throw *refusal;
    // This is reached only when every write was taken; otherwise the first refusal is thrown
    // instead.
    return int(all.size());
}

void markAllOffline(const QSqlDatabase &db)
{
    write(db, QStringLiteral("UPDATE scales SET isOnline = ?"), {kScalesOffline});
}

// Matches the whole connection text exactly, unlike addressExists(), which matches the address
// with any port.
bool existsAt(const QSqlDatabase &db, const QString &connection)
{
    return Db::scalar(db, QStringLiteral("SELECT COUNT(*) FROM scales WHERE connection = ?"), {connection}) > 0;
}

void markFound(const QSqlDatabase &db, const QString &connection, const QString &code)
{
    // Every row whose connection equals the text is updated, and the code is stored as it is
    // given.
    write(db, QStringLiteral("UPDATE scales SET isOnline = ?, scalesCode = ? WHERE connection = ?"),
          {kScalesOnline, code, connection});
}

void addFound(const QSqlDatabase &db, const QString &connection, const QString &code, int used, int usedForRegs,
              const QString &activeGoods)
{
    write(db,
          QStringLiteral("INSERT INTO scales (connection, name, scalesCode, isOnline, used, usedForRegs, activeGoods) "
                         "VALUES (?, ?, ?, ?, ?, ?, ?)"),
          {connection, QStringLiteral("Новые весы"), code, kScalesOnline, used, usedForRegs, activeGoods});
}

bool storeStatus(const QSqlDatabase &db, const QString &connection, const ScalesRow &answer)
{
    // Db::run is used without write(), so no notice is sent here. A row deleted or readdressed
    // since the cycle began matches nothing, and the result is false.
    const QSqlQuery query =
        Db::run(db,
                QStringLiteral("UPDATE scales SET scalesCode = ?, mode = ?, modeStr = ?, taskNumber = ?, "
                               "taskQuantity = ?, quantity = ?, packCode = ?, packName = ?, operatorCode = ?, "
                               "operatorName = ?, isOnline = ? WHERE connection = ?"),
                {answer.scalesCode, answer.mode, answer.modeStr, answer.taskNumber, answer.taskQuantity, answer.quantity,
                 answer.packCode, answer.packName, answer.operatorCode, answer.operatorName, kScalesOnline, connection});
    return query.numRowsAffected() > 0;
}

void markSilent(const QSqlDatabase &db, const QStringList &connections)
{
    // A few statements for a whole cycle rather than one per silent scale.
    constexpr qsizetype kBatch = 400;
    for (qsizetype from = 0; from < connections.size(); from += kBatch) {
        const QStringList batch = connections.mid(from, kBatch);
        QStringList marks;
        // Three connections give "?,?,?" for the IN list.
        marks.fill(QStringLiteral("?"), batch.size());
        QVariantList bound{kScalesOffline};
        for (const QString &connection : batch)
            bound.append(connection);
        Db::run(db, QStringLiteral("UPDATE scales SET isOnline = ? WHERE connection IN (%1)").arg(marks.join(u',')),
                bound);
    }
}

void markUploaded(const QSqlDatabase &db, qint64 id, const QString &when)
{
    // A finished upload also proves the scale reachable, so the row goes online as well.
    write(db, QStringLiteral("UPDATE scales SET isOnline = ?, lastDate = ? WHERE id = ?"), {kScalesOnline, when, id});
}

void markOffline(const QSqlDatabase &db, qint64 id)
{
    write(db, QStringLiteral("UPDATE scales SET isOnline = ? WHERE id = ?"), {kScalesOffline, id});
}

void markJournalFetched(const QSqlDatabase &db, qint64 id, const QString &when, bool codeDiffers)
{
    // The "-" is written literally into the statement; only the status, date and id are bound.
    write(db,
          codeDiffers ? QStringLiteral("UPDATE scales SET isOnline = ?, lastRegsDate = ?, regsStatus = ?, "
                                       "scalesCode = '-' WHERE id = ?")
                      : QStringLiteral("UPDATE scales SET isOnline = ?, lastRegsDate = ?, regsStatus = ? WHERE id = ?"),
          {kScalesOnline, when, kJournalFetched, id});
}

void markJournalFailed(const QSqlDatabase &db, qint64 id)
{
    // A failed download marks the row offline and leaves lastRegsDate as it was.
    write(db, QStringLiteral("UPDATE scales SET isOnline = ?, regsStatus = ? WHERE id = ?"),
          {kScalesOffline, kJournalFailed, id});
}

} // namespace ScalesRegister
