/*
 * Writes the statistics grid to a workbook file through WorkbookWriter and then moves the file
 * into place. ExportStatisticsSpreadsheet first sets column widths and number formats and the
 * fills and fonts of the title, header, verdict and closing rows. It then writes the cell values
 * in a second pass over the same rows. Everything goes to a temporary file beside the target,
 * which ReplaceWithWrittenFile renames over the target only after the workbook is closed.
 */
#include "output/StatisticsSpreadsheet.h"

#include "base/Error.h"
#include "output/JournalSpreadsheet.h"
#include "sheet/Spreadsheet.h"
#include "sheet/WorkbookWriter.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUuid>

#include <filesystem>
#include <system_error>

void ReplaceWithWrittenFile(const QString &written, const QString &target)
{
    std::error_code error;
    // Replaces an existing target in one step on every platform.
    std::filesystem::rename(std::filesystem::path(written.toStdU16String()),
                            std::filesystem::path(target.toStdU16String()), error);
    // On failure the written file is deleted and the target is left as it was; the message carries
    // the target path and the system's error text.
    if (error) {
        QFile::remove(written);
        throw VesotrekError(QStringLiteral("Не удалось сохранить файл ") + target + QStringLiteral(": ")
                            + QString::fromStdString(error.message()));
    }
}

void ExportStatisticsSpreadsheet(const StatisticsResult &result, const QString &path, const QString &title,
                                 const QString &subject, const QDateTime &now)
{
    const QFileInfo info(path);
    // A hidden name beside the target, e.g. "/out/stats.xlsx" gives "/out/.stats.xlsx.<first 8
    // characters of a new UUID>.tmp"; the same folder keeps the later rename within one
    // filesystem.
    const QString temporary =
        info.absoluteDir().filePath(QStringLiteral(".") + info.fileName() + QLatin1Char('.')
                                    + QUuid::createUuid().toString(QUuid::Id128).left(8) + QStringLiteral(".tmp"));
    try {
        WorkbookWriter sheet(temporary, WorkbookWriter::Mode::Streaming);
        const int columns = StatisticsColumnCount();
        for (int c = 0; c < columns; ++c) {
            const int decimals = StatisticsColumnDecimals(c);
            // Zero decimals leave the column without a number format; one gives "0.0", and any
            // other count gives "0.00".
            const char *format = decimals == 0 ? nullptr : decimals == 1 ? "0.0" : "0.00";
            double width = 14;
            // Column index 1 is 28 wide and the verdict column 48; every other column stays at 14.
            if (c == 1)
                width = 28;
            else if (c == StatisticsVerdictColumn())
                width = 48;
            sheet.setColumn(c + 1, width, format);
        }
        const SheetRange titleRow{1, 1, 1, columns};
        sheet.fill(titleRow, Spreadsheet::kYellow);
        sheet.fontSize(titleRow, 14);
        sheet.bold(titleRow);
        const SheetRange headerRow{5, 1, 5, columns};
        sheet.fill(headerRow, Spreadsheet::kSilver);
        sheet.bold(headerRow);
        sheet.alignRow(5, WorkbookWriter::VAlign::Center, WorkbookWriter::HAlign::Center, true);
        sheet.setRowHeight(5, 45);
        // The verdict cells in the colours of the grid.
        const int verdictCol = StatisticsVerdictColumn() + 1;
        // Starts at row 6 like the writing pass below, so each verdict fill lands on the row its
        // values go to; only passed and failed verdicts get a fill.
        int r = 6;
        for (const StatisticsRow &row : result.rows) {
            if (row.verdict == Verdict::Passed)
                sheet.fill(SheetRange::cell(r, verdictCol), 192 + 256 * 220 + 65536 * 192);
            else if (row.verdict == Verdict::Failed)
                sheet.fill(SheetRange::cell(r, verdictCol), 252 + 256 * 224 + 65536 * 216);
            ++r;
        }
        const SheetRange endRow{r, 1, r, columns};
        sheet.fill(endRow, Spreadsheet::kSilver);
        sheet.bold(endRow);

        sheet.write(1, 1, title);
        sheet.write(2, 1, subject);
        sheet.write(3, 1, QStringLiteral("Дата формирования документа: ") + Spreadsheet::documentDateTimeText(now));
        if (result.withoutCode > 0 || result.withoutWeight > 0)
            sheet.write(4, 1, StatisticsApartText(result));
        for (int c = 0; c < columns; ++c)
            sheet.write(5, c + 1, StatisticsColumnTitle(c));
        r = 6;
        for (const StatisticsRow &row : result.rows) {
            for (int c = 0; c < columns; ++c) {
                const QVariant value = StatisticsCell(result, row, c);
                // A null value leaves the cell empty; strings go in as text, and any other value
                // is converted to a double.
                if (value.isNull())
                    continue;
                if (value.typeId() == QMetaType::QString)
                    sheet.write(r, c + 1, value.toString());
                else
                    sheet.write(r, c + 1, value.toDouble());
            }
            ++r;
        }
        sheet.write(r, 1, QString::fromUtf8(kEndOfDocument));
        sheet.select(r + 1, 1);
        sheet.close();
    } catch (...) {
        QFile::remove(temporary);
        throw;
    }
    ReplaceWithWrittenFile(temporary, path);
}
