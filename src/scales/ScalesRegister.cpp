#include "scales/ScalesRegister.h"

#include "base/Error.h"
#include "db/Statement.h"

#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>

namespace {

bool isAsciiDigit(QChar c)
{
    return c >= QLatin1Char('0') && c <= QLatin1Char('9');
}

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
    while (digits.size() > 1 && digits.startsWith(QLatin1Char('0')))
        digits.remove(0, 1);
    return digits.size() > 5 || digits.toInt() > 65535;
}

// The register's writes still answer with a flag: a failure is logged and the flag is false.
bool exec(QSqlQuery &query)
{
    try {
        Db::exec(query);
        return true;
    } catch (const VesotrekError &error) {
        qWarning("scales register: %s", qPrintable(error.text()));
        return false;
    }
}

// A write the user asked for: a refusal is logged and then reported to the caller.
void write(QSqlQuery &query)
{
    try {
        Db::exec(query);
    } catch (const VesotrekError &error) {
        qWarning("scales register: %s", qPrintable(error.text()));
        throw;
    }
}

ScalesRow rowFrom(const QSqlQuery &q)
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
    return row;
}

const char *kRowColumns = "id, used, usedForRegs, connection, name, scalesCode, isOnline, activeGoods, lastDate";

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
    const QStringList parts = text.split(QLatin1Char('.'));
    if (parts.size() != 4)
        return false;
    for (const QString &part : parts) {
        if (part.isEmpty() || !allDigits(part))
            return false;
        QString digits = part;
        while (digits.size() > 1 && digits.startsWith(QLatin1Char('0')))
            digits.remove(0, 1);
        if (digits.size() > 3 || digits.toInt() > 255)
            return false;
    }
    return true;
}

bool ScalesAddressExists(const QSqlDatabase &db, const QString &address, qint64 excludedId)
{
    // The prefix is compared with substr, not LIKE: an address holds no wildcard, but a typed
    // text might, and it must match only itself.
    QSqlQuery query(db);
    query.prepare(QStringLiteral(
        "SELECT COUNT(*) FROM scales WHERE substr(connection, 1, length(:prefix)) = :prefix AND id <> :id"));
    query.bindValue(QStringLiteral(":prefix"), QString(address + QLatin1Char(':')));
    query.bindValue(QStringLiteral(":id"), excludedId);
    if (!exec(query) || !query.next())
        return false;
    return query.value(0).toInt() > 0;
}

bool AcceptAddressKey(QChar key)
{
    return isAsciiDigit(key) || key == QLatin1Char('.');
}

bool AcceptPortKey(const QString &currentText, QChar key)
{
    if (!isAsciiDigit(key))
        return false;
    return currentText.isEmpty() || !portTooLarge(currentText);
}

bool AcceptNameKey(const QString &currentText, QChar)
{
    return currentText.size() < kScalesNameTypingLimit;
}

QStringList ValidateScalesInput(const QSqlDatabase &db, const QString &address, const QString &port, qint64 excludedId)
{
    QStringList problems;
    if (address.isEmpty())
        problems << QStringLiteral("- IP-адрес: параметр не может быть пустым.");
    else if (!IsValidIpAddress(address))
        problems << QStringLiteral("- IP-адрес: параметр задан неверно.");
    else if (ScalesAddressExists(db, address, excludedId))
        problems << QStringLiteral("- IP-адрес: такой IP-адрес уже существует в базе. Введите другой IP-адрес.");
    if (port.isEmpty())
        problems << QStringLiteral("- Порт: параметр не может быть пустым.");
    else if (portTooLarge(port))
        problems << QStringLiteral("- Порт: параметр задан неверно (значение не должно превышать 65535).");
    return problems;
}

QString ScalesInputErrorText(const QStringList &problems)
{
    QString text = QStringLiteral("Данные введены неверно:\n");
    for (const QString &line : problems)
        text += line + QLatin1Char('\n');
    return text + QStringLiteral("Исправьте ошибки и повторите сохранение данных.");
}

QList<ScalesRow> ReadScalesRows(const QSqlDatabase &db)
{
    QList<ScalesRow> rows;
    QSqlQuery query(db);
    query.prepare(QStringLiteral("SELECT %1 FROM scales ORDER BY id").arg(QLatin1String(kRowColumns)));
    if (!exec(query))
        return rows;
    while (query.next())
        rows.append(rowFrom(query));
    return rows;
}

std::optional<ScalesRow> ReadScalesRow(const QSqlDatabase &db, qint64 id)
{
    QSqlQuery query(db);
    query.prepare(QStringLiteral("SELECT %1 FROM scales WHERE id = :id").arg(QLatin1String(kRowColumns)));
    query.bindValue(QStringLiteral(":id"), id);
    if (!exec(query) || !query.next())
        return std::nullopt;
    return rowFrom(query);
}

qint64 SaveScalesRow(const QSqlDatabase &db, qint64 id, const QString &address, const QString &port,
                     const QString &name, const QString &activeGoods)
{
    QSqlQuery query(db);
    if (id == 0) {
        query.prepare(QStringLiteral("INSERT INTO scales (used, usedForRegs, connection, name, activeGoods) "
                                     "VALUES (0, 0, :connection, :name, :activeGoods)"));
    } else {
        query.prepare(QStringLiteral("UPDATE scales SET connection = :connection, name = :name, "
                                     "activeGoods = :activeGoods WHERE id = :id"));
        query.bindValue(QStringLiteral(":id"), id);
    }
    query.bindValue(QStringLiteral(":connection"), QString(address + QLatin1Char(':') + port));
    query.bindValue(QStringLiteral(":name"), name);
    query.bindValue(QStringLiteral(":activeGoods"), activeGoods);
    write(query);
    return id == 0 ? query.lastInsertId().toLongLong() : id;
}

QString RegisterCodeFromProbe(const QString &code)
{
    return code == QLatin1String("0") ? QStringLiteral("-") : code;
}

void StoreProbeResult(const QSqlDatabase &db, qint64 id, bool answered, const QString &code)
{
    QSqlQuery query(db);
    if (answered) {
        query.prepare(QStringLiteral("UPDATE scales SET isOnline = :online, scalesCode = :code WHERE id = :id"));
        query.bindValue(QStringLiteral(":code"), RegisterCodeFromProbe(code));
    } else {
        query.prepare(QStringLiteral("UPDATE scales SET isOnline = :online WHERE id = :id"));
    }
    query.bindValue(QStringLiteral(":online"), answered ? kScalesOnline : kScalesOffline);
    query.bindValue(QStringLiteral(":id"), id);
    write(query);
}

bool ProbeAndStoreScales(const QSqlDatabase &db, qint64 id, const QString &connection, const ProbeTimeouts &timeouts)
{
    QString code;
    const bool answered = ProbeScales(connection, code, timeouts);
    StoreProbeResult(db, id, answered, code);
    return answered;
}

int CheckScalesConnectionCore(const QSqlDatabase &db, const ProbeTimeouts &timeouts,
                              const std::function<void()> &afterEach)
{
    // The rows are read first: a probe keeps the window alive, and whatever the user's window
    // does meanwhile must not disturb a cursor over the table.
    const QList<ScalesRow> rows = ReadScalesRows(db);
    // A refused write does not keep the other scales from being probed; the first refusal is
    // reported once every row has had its turn.
    std::optional<VesotrekError> refusal;
    for (const ScalesRow &row : rows) {
        try {
            ProbeAndStoreScales(db, row.id, row.connection, timeouts);
        } catch (const VesotrekError &error) {
            if (!refusal)
                refusal = error;
        }
        if (afterEach)
            afterEach();
    }
    if (refusal)
        throw *refusal;
    return int(rows.size());
}

QString DeleteScalesQuestion(int selectedRows, const QString &connection, const QString &name)
{
    if (selectedRows >= 2)
        return QStringLiteral("Удалить выбранные %1 весы?").arg(selectedRows);
    return QStringLiteral("Удалить весы?\n\nПодключение: ") + connection + QStringLiteral("\nНаименование: ") + name;
}

void DeleteScalesRows(const QSqlDatabase &db, const QList<qint64> &ids)
{
    QString refusal;
    for (qint64 id : ids) {
        QSqlQuery query(db);
        query.prepare(QStringLiteral("DELETE FROM scales WHERE id = :id"));
        query.bindValue(QStringLiteral(":id"), id);
        if (!exec(query) && refusal.isEmpty())
            refusal = query.lastError().text();
    }
    if (!refusal.isEmpty())
        throw VesotrekError(refusal);
}

void SetAllScalesTicked(const QSqlDatabase &db, ScalesTick tick, bool ticked)
{
    QSqlQuery query(db);
    query.prepare(tick == ScalesTick::Upload ? QStringLiteral("UPDATE scales SET used = :ticked")
                                             : QStringLiteral("UPDATE scales SET usedForRegs = :ticked"));
    query.bindValue(QStringLiteral(":ticked"), ticked ? 1 : 0);
    write(query);
}

void SetScalesTicked(const QSqlDatabase &db, qint64 id, ScalesTick tick, bool ticked)
{
    QSqlQuery query(db);
    query.prepare(tick == ScalesTick::Upload ? QStringLiteral("UPDATE scales SET used = :ticked WHERE id = :id")
                                             : QStringLiteral("UPDATE scales SET usedForRegs = :ticked WHERE id = :id"));
    query.bindValue(QStringLiteral(":ticked"), ticked ? 1 : 0);
    query.bindValue(QStringLiteral(":id"), id);
    write(query);
}

void SetScalesActiveGoods(const QSqlDatabase &db, qint64 id, const QString &entry)
{
    QSqlQuery query(db);
    query.prepare(QStringLiteral("UPDATE scales SET activeGoods = :entry WHERE id = :id"));
    query.bindValue(QStringLiteral(":entry"), entry);
    query.bindValue(QStringLiteral(":id"), id);
    write(query);
}
