/*
 * Reads the scales register of another work mode through a short-lived read-only SQLite connection
 * and copies chosen rows into the current register. ReadModeRegister turns a mode into its data
 * folder and title. ReadRegisterAt opens that file and reads a bounded number of rows.
 * CopyScalesRows drops rows with a bad address and rows whose address is already present, inserts
 * the rest in one transaction, and tells the audit trail only after the commit.
 * RegisterCopySummary turns the copy's counters into the user's message.
 */
#include "scales/ScalesRegisterCopy.h"

#include "base/DataFolder.h"
#include "base/Error.h"
#include "catalogue/CatalogueAudit.h"
#include "db/Database.h"
#include "scales/ScalesRegisterNotifier.h"

#include <QAtomicInt>
#include <QDir>
#include <QFileInfo>
#include <QJsonObject>
#include <QSqlError>

namespace {

// One connection per read, under a name of its own, closed when the read is over.
class ReadOnlyDatabase
{
public:
    ReadOnlyDatabase(const QString &path, const QString &title)
    {
        // The counter gives each instance its own connection name, so two reads never share or
        // replace each other's connection.
        static QAtomicInt serial;
        m_name = QStringLiteral("vesotrek-other-register-%1").arg(serial.fetchAndAddRelaxed(1));
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), m_name);
        db.setDatabaseName(path);
        // Read-only: the other mode's file is neither created nor changed, even when its program
        // runs. A write of that program holds the file for a moment only.
        db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY;QSQLITE_BUSY_TIMEOUT=3000"));
        if (!db.open()) {
            const QString message = QStringLiteral("Не удалось открыть базу данных режима «%1» (%2): %3")
                                        .arg(title, QDir::toNativeSeparators(path), db.lastError().text());
            // The handle is released before removeDatabase, which expects no copy still in use; a
            // throwing constructor skips the destructor, so the removal has to happen here.
            db = QSqlDatabase();
            QSqlDatabase::removeDatabase(m_name);
            throw VesotrekError(message);
        }
    }
    ~ReadOnlyDatabase()
    {
        {
            QSqlDatabase db = QSqlDatabase::database(m_name, false);
            db.close();
        }
        QSqlDatabase::removeDatabase(m_name);
    }
    QSqlDatabase db() const { return QSqlDatabase::database(m_name, false); }

private:
    QString m_name;
};

// A row passes only when its address part is a valid IP address, its port part is an integer from
// 0 to 65535, and the whole text is no longer than both maxima plus one character.
bool acceptableConnection(const QString &connection)
{
    const QString port = ConnectionPort(connection);
    bool isNumber = false;
    const int value = port.toInt(&isNumber);
    return IsValidIpAddress(ConnectionAddress(connection)) && isNumber && value >= 0 && value <= 65535
           && connection.size() <= kScalesAddressMaxLength + 1 + kScalesPortMaxLength;
}

} // namespace

QString WorkModeTitle(WorkMode mode)
{
    // A leading "- " of the trimmed caption is cut, so a caption "- Name" yields the argument, a
    // space and "Name".
    QString caption = workModeInfo(mode).captionPart.trimmed();
    if (caption.startsWith(QLatin1String("- ")))
        caption.remove(0, 2);
    return QLatin1String(workModeInfo(mode).argument) + QLatin1Char(' ') + caption;
}

QList<ScalesRow> ReadModeRegister(WorkMode mode)
{
    return ReadRegisterAt(dataFolderFor(mode), WorkModeTitle(mode));
}

QList<ScalesRow> ReadRegisterAt(const QString &dataFolder, const QString &title)
{
    const QString path = dataFolder + QLatin1String(Db::kFileName);
    // This check comes first because a read-only open never creates the file, so the user learns
    // that the mode has not been run yet instead of seeing a driver error.
    if (!QFileInfo(path).isFile())
        throw VesotrekError(QStringLiteral("В режиме «%1» списка весов ещё нет: его база данных (%2) не найдена. "
                                           "Программа в этом режиме ещё не запускалась.")
                                .arg(title, QDir::toNativeSeparators(path)));
    ReadOnlyDatabase other(path, title);
    try {
        // The connection is closed when `other` is destroyed, both after the list is built and
        // while the rewrapped error leaves; the rewrap puts the mode's title in front of the
        // reader's text.
        return ScalesRegister::rows(other.db(), kMaxRowsReadFromOtherMode);
    } catch (const VesotrekError &error) {
        throw VesotrekError(QStringLiteral("Не удалось прочитать список весов режима «%1»: %2").arg(title, error.text()));
    }
}

bool AlreadyInRegister(const QSqlDatabase &db, const ScalesRow &row)
{
    return ScalesRegister::addressExists(db, ConnectionAddress(row.connection), 0);
}

RegisterCopyOutcome CopyScalesRows(const QSqlDatabase &db, const QList<ScalesRow> &rows, WorkMode from,
                                   const QString &activeGoods)
{
    RegisterCopyOutcome outcome;
    QList<QJsonObject> added;
    ScalesRegisterNotifier::Batch batch;
    QSqlDatabase writable = db;
    if (!writable.transaction())
        throw VesotrekError(writable.lastError().text());
    try {
        // The batch above gathers the register-change notices raised during this loop and tells
        // the grids once, when the function returns.
        for (const ScalesRow &row : rows) {
            if (!acceptableConnection(row.connection)) {
                ++outcome.invalid;
                continue;
            }
            if (AlreadyInRegister(db, row)) {
                ++outcome.skipped;
                continue;
            }
            // The audit record carries the name as cut here, the same one that is stored.
            const QString name = row.name.left(kScalesNameMaxLength);
            const qint64 id = ScalesRegister::addCopied(db, row.connection, name, row.scalesCode, activeGoods);
            added.append(QJsonObject{{"id", id},
                                     {"connection", row.connection},
                                     {"name", name},
                                     {"scalesCode", row.scalesCode},
                                     {"copiedFromMode", QLatin1String(workModeInfo(from).argument)}});
            ++outcome.copied;
        }
        if (!writable.commit())
            throw VesotrekError(writable.lastError().text());
    } catch (...) {
        writable.rollback();
        throw;
    }
    // The trail hears of rows that are really there.
    for (const QJsonObject &row : std::as_const(added))
        CatalogueAudit::created(QStringLiteral("scales"), row);
    return outcome;
}

QString RegisterCopySummary(const RegisterCopyOutcome &outcome)
{
    // With copied 2, skipped 1 and invalid 0 the text has two sentences; a counter of zero adds
    // nothing.
    QString text = QStringLiteral("Скопировано весов: %1.").arg(outcome.copied);
    if (outcome.skipped > 0)
        text += QStringLiteral(" Пропущено: %1 (адрес уже есть в списке).").arg(outcome.skipped);
    if (outcome.invalid > 0)
        text += QStringLiteral(" Не скопировано из-за неверного адреса или порта: %1.").arg(outcome.invalid);
    return text;
}
