// vesotrek-xls-reader: reads the first sheet of an .xls workbook and writes its cells to standard
// output in the program's stream form (sheet/XlsReader.h). The program runs it under limits, so
// that a damaged workbook can harm only this process. Exit code 0: the stream is complete;
// anything else: the file could not be read.

#include "sheet/Spreadsheet.h"
#include "sheet/XlsReader.h"

#include <cstdio>

namespace {

bool put(const QByteArray &bytes)
{
    return std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stdout) == size_t(bytes.size());
}

} // namespace

int main(int argc, char **argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s WORKBOOK.xls\n", argv[0]);
        return 64;
    }
    static char buffer[1 << 16];
    std::setvbuf(stdout, buffer, _IOFBF, sizeof buffer);
    bool written = put(XlsReader::encodeHeader());
    try {
        XlsReader::readInProcess(QString::fromLocal8Bit(argv[1]), [&](int row, int col, SheetCell &&cell) {
            written = written && put(XlsReader::encodeCell(row, col, cell));
        });
    } catch (const SpreadsheetError &) {
        return 2;
    } catch (...) {
        return 3;
    }
    written = written && put(XlsReader::encodeEnd());
    return written && std::fflush(stdout) == 0 ? 0 : 1;
}
