/*
 * Reads a journal sheet row by row into the journal. Rows before the header row are skipped. The
 * header row opens a transaction that empties the journal, and each later row up to the
 * end-of-document row becomes a registration whose weight cells are turned into grams.
 * SheetJournal holds that transaction, the JournalStore and the optional sink, and its finish()
 * commits the sink and then the database. finish() runs on every way out, so rows stored before a
 * failure are kept, and read or store failures come back as a result with code -1 and a message.
 */
#include "journal/JournalSpreadsheetImport.h"

#include <QSqlError>

#include "base/Error.h"
#include "base/UserFormat.h"
#include "db/SqliteRaw.h"
#include "journal/JournalSheet.h"
#include "journal/JournalStore.h"
#include "sheet/SheetReader.h"
#include "sheet/Spreadsheet.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>

QString CheckNumberText(const QString &text)
{
    auto bad = [&]() -> VesotrekError { return VesotrekError(QStringLiteral("Некорректное число: ") + text); };
    double value = 0;
    if (!Spreadsheet::readNumber(text, &value))
        throw bad();
    // Round the number's fifteen significant digits to three decimals, halves away from zero, in
    // decimal (0,4996 gives 0,500; 1,0005 gives 1,001).
    char buffer[64];
    // The %.14e form is one digit, a point, fourteen digits and the exponent, so the digits before
    // 'e' make a 15-digit integer equal to the magnitude times 10^(14 - exponent). A text with no
    // 'e', as printf writes for infinities and NaN, is refused.
    std::snprintf(buffer, sizeof buffer, "%.14e", std::fabs(value));
    const char *e = std::strchr(buffer, 'e');
    if (!e)
        throw bad();
    qint64 mantissa = 0;
    for (const char *p = buffer; p < e; ++p) {
        if (*p >= '0' && *p <= '9')
            mantissa = mantissa * 10 + (*p - '0');
    }
    // Thousandths are the magnitude times 1000, that is the mantissa times 10^(exponent - 11). For
    // 0,4996 the text is 4.99600000000000e-01, the shift is -12, the quotient is 499 and the
    // remainder is at least half the divisor, giving 500.
    const int shift = std::atoi(e + 1) - 11; // thousandths = mantissa * 10^shift
    qint64 thousandths = 0;
    if (shift >= 0) {
        if (shift > 3)
            throw bad(); // far beyond any weight
        thousandths = mantissa;
        for (int i = 0; i < shift; ++i)
            thousandths *= 10;
    } else if (shift > -18) {
        qint64 divisor = 1;
        for (int i = 0; i < -shift; ++i)
            divisor *= 10;
        thousandths = mantissa / divisor;
        if ((mantissa % divisor) * 2 >= divisor)
            ++thousandths;
    }
    // The sign is dropped when the rounded value is zero, so -0,0004 gives 0,000 rather than
    // -0,000.
    const bool negative = value < 0 && thousandths != 0;
    return (negative ? QStringLiteral("-") : QString()) + QString::number(thousandths / 1000) + userFormat().decimal()
           + QStringLiteral("%1").arg(thousandths % 1000, 3, 10, QLatin1Char('0'));
}

namespace {

// Blank or unreadable text gives 0 instead of throwing, so these columns do not stop an import.
qint32 integerOf(const QString &text)
{
    bool ok = false;
    const qint32 value = text.trimmed().toInt(&ok);
    return ok ? value : 0;
}

// Grams are the three-decimal text with its separator removed: 12,345 becomes 12345 and -0,050
// becomes -50. Values past the qint32 range fail toInt and throw.
qint32 gramsOf(const QString &cellText)
{
    QString kg = CheckNumberText(cellText);
    kg.remove(userFormat().decimal());
    bool ok = false;
    const qint32 grams = kg.toInt(&ok);
    if (!ok)
        throw VesotrekError(QStringLiteral("Некорректное число: ") + cellText);
    return grams;
}

// The sheet's registrations go into the journal through the journal's own store, inside one
// transaction that is committed also when the import stops half-way: what was stored stays. The
// sink (the archive) commits first and the journal follows, as the JSON import does.
class SheetJournal
{
public:
    SheetJournal(const QSqlDatabase &db, RegistrationSink *sink) : m_db(db), m_sink(sink) {}
    // Finishing here commits what was stored however the import is left, including by an
    // exception. Its own failure is swallowed because a destructor must not throw.
    ~SheetJournal()
    {
        try {
            finish();
        } catch (...) {
        }
    }

    // Empties the journal. Called only once the file shows a journal's header, so a file that
    // cannot be read, or is no journal, leaves the journal the user had loaded as it was.
    void begin()
    {
        // The JournalStore built next deletes the journal and its lists inside this transaction,
        // so a rollback restores them. If the transaction does not start, finish() commits
        // nothing.
        m_inTransaction = m_db.transaction();
        m_store.emplace(SqliteRaw::handle(m_db));
    }

    bool store(const TRegistration &registration)
    {
        if (!m_store->store(registration))
            return false;
        if (m_sink) {
            m_sinkCopy = registration;
            m_sinkCopy.regId = registration.number;
            m_sink->add(m_sinkCopy);
        }
        return true;
    }

    // Throws when the archive cannot keep the rows; the journal then keeps nothing either.
    void finish()
    {
        if (!m_inTransaction)
            return;
        // Cleared first, so a second call, such as the destructor's after an explicit finish, does
        // nothing.
        m_inTransaction = false;
        try {
            if (m_sink)
                m_sink->commit();
        } catch (...) {
            m_db.rollback();
            throw;
        }
        if (!m_db.commit()) {
            m_db.rollback();
            // The sink has already committed, and undoing that commit keeps it in step with the
            // rolled-back journal.
            if (m_sink)
                m_sink->undoLastCommit();
            throw VesotrekError(QStringLiteral("Не удалось сохранить журнал: ") + m_db.lastError().text());
        }
    }

private:
    QSqlDatabase m_db;
    RegistrationSink *m_sink;
    std::optional<JournalStore> m_store;
    TRegistration m_sinkCopy;
    bool m_inTransaction = false;
};

} // namespace

SpreadsheetImportResult ImportJournalSpreadsheet(const QSqlDatabase &db, const QString &path, Progress &progress,
                                                 RegistrationSink *sink)
{
    SpreadsheetImportResult result;
    SheetJournal journal(db, sink);
    TRegistration reg;
    progress.showProgress(100, QStringLiteral("Подготовка данных..."), true);

    bool headerFound = false;
    qint32 regId = 0;
    try {
        SheetReader::readRows(
            path,
            [&](int row, int rowCount, const std::vector<SheetCell> &cells) {
                auto text = [&](int col) {
                    return col <= int(cells.size()) ? cells[size_t(col - 1)].displayText() : QString();
                };
                if (!headerFound) {
                    if (text(1) == QString::fromUtf8(kJournalHeader)) {
                        headerFound = true;
                        journal.begin();
                        progress.showProgress(rowCount, QStringLiteral("Обработка данных..."), true);
                        // Steps once for each row read so far, the header row included, so the bar
                        // goes on from the row after the header.
                        for (int i = 0; i <= row; ++i)
                            progress.stepProgress();
                    }
                    return true;
                }
                if (text(1) == QString::fromUtf8(kEndOfDocument))
                    return false;
                ClearRegistration(reg);
                reg.scalesCode = text(1).toStdString();
                reg.number = integerOf(text(2));
                reg.date = text(3).toStdString();
                reg.operatorCode = text(4).toStdString();
                reg.operatorName = text(5).toStdString();
                reg.taskNumber = text(6).toStdString();
                reg.taskQuantity = integerOf(text(7));
                reg.packCode = text(8).toStdString();
                reg.packName = text(9).toStdString();
                reg.weightGr = gramsOf(text(10));
                reg.minGr = gramsOf(text(11));
                reg.maxGr = gramsOf(text(12));
                reg.tareGr = gramsOf(text(13));
                // Ids run 1, 2, 3… over stored rows only. A row the store refuses takes no id, and
                // the next stored row gets that same number.
                reg.regId = regId + 1;
                if (journal.store(reg))
                    ++regId;
                ++result.stored;
                progress.stepProgress();
                return true;
            },
            &progress);
    } catch (const SpreadsheetError &error) {
        // Even after a sheet error, the rows stored before it are committed. If that commit fails,
        // 0 is reported as stored.
        progress.hideProgressLater();
        try {
            journal.finish();
        } catch (const VesotrekError &failed) {
            return {-1, QStringLiteral("Ошибка"), failed.text(), 0};
        }
        return {-1, error.caption(), error.text(), regId};
    } catch (const VesotrekError &error) {
        progress.hideProgressLater();
        try {
            journal.finish();
        } catch (const VesotrekError &failed) {
            return {-1, QStringLiteral("Ошибка"), failed.text(), 0};
        }
        return {-1, QStringLiteral("Ошибка"), error.text(), regId};
    }
    // This runs before the header check. When no header was found, no transaction was begun and it
    // does nothing.
    try {
        journal.finish();
    } catch (const VesotrekError &failed) {
        progress.hideProgressLater();
        return {-1, QStringLiteral("Ошибка"), failed.text(), 0};
    }
    progress.hideProgressLater();
    if (!headerFound)
        return {-1, QStringLiteral("Ошибка открытия файла"),
                QStringLiteral("Неверный формат файла журнала взвешиваний"), 0};
    result.stored = regId;
    return result;
}
