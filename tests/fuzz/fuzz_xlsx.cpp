// The program's own .xlsx reader on a user's file: the sheet read whole and streamed by rows.

#include "sheet/SheetReader.h"
#include "sheet/Spreadsheet.h"

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>

#include <cstdint>
#include <cstring>

namespace {
QString *workbook = nullptr;
}

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    static QTemporaryDir dir;
    workbook = new QString(dir.filePath(QStringLiteral("fuzz.xlsx")));
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    // Only workbooks: an .xls goes to the helper process, fuzzed on its own.
    if (size < 4 || std::memcmp(data, "PK\x03\x04", 4) != 0)
        return 0;
    {
        QFile file(*workbook);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            return 0;
        file.write(reinterpret_cast<const char *>(data), qint64(size));
    }
    try {
        const SheetData sheet = SheetReader::readUsedRange(*workbook);
        for (int r = 1; r <= std::min(sheet.rowCount(), 50); ++r)
            for (int c = 1; c <= std::min(sheet.columnCount(), 50); ++c)
                (void)sheet.text(r, c);
    } catch (const SpreadsheetError &) {
    }
    try {
        int rows = 0;
        SheetReader::readRows(*workbook, [&](int, int, const std::vector<SheetCell> &cells) {
            for (const SheetCell &cell : cells)
                (void)cell.displayText();
            return ++rows < 100000;
        });
    } catch (const SpreadsheetError &) {
    }
    return 0;
}
