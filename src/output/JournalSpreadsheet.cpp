#include "output/JournalSpreadsheet.h"

#include "base/Clock.h"
#include "db/SqliteRaw.h"
#include "journal/ChunkedProgress.h"
#include "output/JournalRegistrations.h"
#include "output/SheetReader.h"
#include "output/Spreadsheet.h"
#include "output/WorkbookWriter.h"

#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>

#include <cmath>
#include <cstdio>
#include <cstring>

namespace {

constexpr int kJournalColumns = 13;

struct JournalColumn {
    const char *header;
    const char *numberFormat;
    double width;
};

// "ДД-ММ-ГГГГ чч:мм:сс" in the user's spreadsheet reads as day-month-year hours:minutes:seconds;
// the workbook stores format codes in its own notation.
const JournalColumn kColumns[kJournalColumns] = {
    {"Код весов", "@", 18},
    {"№ записи в весах", "@", 18},
    {"Дата/время", "dd-mm-yyyy hh:mm:ss", 20},
    {"Код оператора", "@", 18},
    {"ФИО оператора", nullptr, 25},
    {"№ задания", "@", 18},
    {"Кол-во единиц в задании", nullptr, 18},
    {"Код товара", "@", 18},
    {"Наименование товара", nullptr, 25},
    {"Вес, кг", "0.000", 15},
    {"Мин. вес, кг", "0.000", 15},
    {"Макс. вес, кг", "0.000", 15},
    {"Вес тары, кг", "0.000", 15},
};

} // namespace

bool ExportJournalSpreadsheet(const QSqlDatabase &db, const QString &path, const QString &title, Progress &progress)
{
    return ExportJournalSpreadsheet(db, path, title, progress, Clock::now());
}

bool ExportJournalSpreadsheet(const QSqlDatabase &db, const QString &path, const QString &title, Progress &progress,
                              const QDateTime &now)
{
    WorkbookWriter sheet(path, WorkbookWriter::Mode::Streaming);

    const int total = qMax(0, [&] {
        QSqlQuery count(db);
        return count.exec(QStringLiteral("SELECT COUNT(*) FROM reportTable")) && count.next() ? count.value(0).toInt() : 0;
    }());
    // Half a million rows must not mean half a million rounds of window events.
    ChunkedProgress steps(progress, total, QString::fromUtf8(kSavingToExcel));

    for (int c = 0; c < kJournalColumns; ++c)
        sheet.setColumn(c + 1, kColumns[c].width, kColumns[c].numberFormat);

    const SheetRange titleRow = SheetRange::parse(QStringLiteral("A1:M1"));
    sheet.fill(titleRow, Spreadsheet::kYellow);
    sheet.fontSize(titleRow, 14);
    sheet.bold(titleRow);
    const SheetRange headerRow = SheetRange::parse(QStringLiteral("A4:M4"));
    sheet.fill(headerRow, Spreadsheet::kSilver);
    sheet.bold(headerRow);

    sheet.write(1, 1, title);
    sheet.write(2, 1, QStringLiteral("Дата формирования документа: ") + Spreadsheet::documentDateTimeText(now));
    for (int c = 0; c < kJournalColumns; ++c)
        sheet.write(4, c + 1, QString::fromUtf8(kColumns[c].header));

    // Half a million rows: read through the raw handle, texts go on as UTF-8.
    SqliteRaw::Statement rows(SqliteRaw::handle(db),
                              "SELECT scalesCode, regId, datetime, operatorCode, operatorName, taskNumber, taskQuantity, "
                              "packCode, packName, weightGr, minGr, maxGr, tareGr FROM reportTable ORDER BY scalesCode, number");
    char number[24];
    int r = 5;
    while (rows.next()) {
        sheet.writeUtf8(r, 1, rows.text(0));
        const int length = std::snprintf(number, sizeof number, "%lld", static_cast<long long>(rows.integer(1)));
        sheet.writeUtf8(r, 2, std::string_view(number, size_t(length)));   // a missing id reads 0
        sheet.writeUtf8(r, 3, rows.text(2));
        sheet.writeUtf8(r, 4, rows.text(3));
        sheet.writeUtf8(r, 5, rows.text(4));
        sheet.writeUtf8(r, 6, rows.text(5));
        if (sqlite3_column_type(rows.get(), 6) != SQLITE_NULL)
            sheet.write(r, 7, double(rows.integer(6)));
        sheet.writeUtf8(r, 8, rows.text(7));
        sheet.writeUtf8(r, 9, rows.text(8));
        // Kilograms as numbers; a negative weight is the negative number of kilograms.
        for (int c = 9; c < 13; ++c)
            sheet.write(r, c + 1, double(rows.integer(c)) / 1000.0);
        ++r;
        steps.advance();
    }
    steps.finish();

    const SheetRange endRow{r, 1, r, kJournalColumns};
    sheet.fill(endRow, Spreadsheet::kSilver);
    sheet.bold(endRow);
    sheet.write(r, 1, QString::fromUtf8(kEndOfDocument));
    sheet.select(r + 1, 1);
    sheet.close();

    progress.hideProgressLater();
    return Spreadsheet::showWorkbook(path);
}

QString CheckNumberText(const QString &text)
{
    auto bad = [&]() -> VesotrekError { return VesotrekError(QStringLiteral("Некорректное число: ") + text); };
    double value = 0;
    if (!Spreadsheet::readNumber(text, &value))
        throw bad();
    // Round the number's fifteen significant digits to three decimals, halves away from zero, in
    // decimal (0,4996 gives 0,500; 1,0005 gives 1,001).
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%.14e", std::fabs(value));
    const char *e = std::strchr(buffer, 'e');
    if (!e)
        throw bad();
    qint64 mantissa = 0;
    for (const char *p = buffer; p < e; ++p) {
        if (*p >= '0' && *p <= '9')
            mantissa = mantissa * 10 + (*p - '0');
    }
    const int shift = std::atoi(e + 1) - 11;   // thousandths = mantissa * 10^shift
    qint64 thousandths = 0;
    if (shift >= 0) {
        if (shift > 3)
            throw bad();   // far beyond any weight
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
    const bool negative = value < 0 && thousandths != 0;
    return (negative ? QStringLiteral("-") : QString()) + QString::number(thousandths / 1000)
        + Spreadsheet::userFormat().decimal + QStringLiteral("%1").arg(thousandths % 1000, 3, 10, QLatin1Char('0'));
}

namespace {

qint32 integerOf(const QString &text)
{
    bool ok = false;
    const qint32 value = text.trimmed().toInt(&ok);
    return ok ? value : 0;
}

qint32 gramsOf(const QString &cellText)
{
    QString kg = CheckNumberText(cellText);
    kg.remove(Spreadsheet::userFormat().decimal);
    bool ok = false;
    const qint32 grams = kg.toInt(&ok);
    if (!ok)
        throw VesotrekError(QStringLiteral("Некорректное число: ") + cellText);
    return grams;
}

} // namespace

SpreadsheetImportResult ImportJournalSpreadsheet(const QSqlDatabase &db, const QString &path, Progress &progress)
{
    SpreadsheetImportResult result;
    if (!Spreadsheet::SpreadsheetAppInstalled())
        return {-1, QString::fromUtf8(Spreadsheet::kStartCaption), Spreadsheet::notInstalledText(), 0};

    std::unique_ptr<JournalRegistrations::Sink> sink = JournalRegistrations::makeSink(db);
    sink->begin();
    progress.showProgress(100, QStringLiteral("Подготовка данных..."), true);

    bool headerFound = false;
    qint32 regId = 0;
    try {
        SheetReader::readRows(path, [&](int row, int rowCount, const std::vector<SheetCell> &cells) {
            auto text = [&](int col) { return col <= int(cells.size()) ? cells[size_t(col - 1)].displayText() : QString(); };
            if (!headerFound) {
                if (text(1) == QString::fromUtf8(kJournalHeader)) {
                    headerFound = true;
                    progress.showProgress(rowCount, QStringLiteral("Обработка данных..."), true);
                    for (int i = 0; i <= row; ++i)
                        progress.stepProgress();
                }
                return true;
            }
            if (text(1) == QString::fromUtf8(kEndOfDocument))
                return false;
            JournalRegistrations::Registration reg;
            reg.scalesCode = text(1);
            reg.number = integerOf(text(2));
            reg.date = text(3);
            reg.operatorCode = text(4);
            reg.operatorName = text(5);
            reg.taskNumber = text(6);
            reg.taskQuantity = integerOf(text(7));
            reg.packCode = text(8);
            reg.packName = text(9);
            reg.weightGr = gramsOf(text(10));
            reg.minGr = gramsOf(text(11));
            reg.maxGr = gramsOf(text(12));
            reg.tareGr = gramsOf(text(13));
            reg.regId = regId + 1;
            if (sink->store(reg))
                ++regId;
            ++result.stored;
            progress.stepProgress();
            return true;
        });
    } catch (const SpreadsheetError &error) {
        sink->finish();
        progress.hideProgressLater();
        return {-1, error.caption(), error.text(), regId};
    } catch (const VesotrekError &error) {
        sink->finish();
        progress.hideProgressLater();
        return {-1, QStringLiteral("Ошибка"), error.text(), regId};
    }
    sink->finish();
    progress.hideProgressLater();
    if (!headerFound)
        return {-1, QStringLiteral("Ошибка открытия файла"), QStringLiteral("Неверный формат файла журнала взвешиваний"), 0};
    result.stored = regId;
    return result;
}
