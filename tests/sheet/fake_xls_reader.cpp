// A stand-in for vesotrek-xls-reader that misbehaves as FAKE_XLS_MODE says, so that tests can show
// what the program does when the real helper crashes, hangs or floods it on a damaged workbook.

#include "sheet/Spreadsheet.h"
#include "sheet/XlsReader.h"

#include <QByteArray>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

int main(int argc, char **)
{
    const QByteArray mode = qgetenv("FAKE_XLS_MODE");
    const QByteArray header = XlsReader::encodeHeader();
    std::fwrite(header.constData(), 1, size_t(header.size()), stdout);
    std::fflush(stdout);
    if (mode == "crash") {
        std::raise(SIGSEGV);
    } else if (mode == "abort") {
        std::abort();
    } else if (mode == "hang") {
        for (;;)
            pause();
    } else if (mode == "spin") {
        for (volatile unsigned long i = 0;; i = i + 1) {
        }
    } else if (mode == "memory") {
        // Takes memory until the limit stops it.
        for (;;) {
            char *block = static_cast<char *>(std::malloc(64 << 20));
            if (!block)
                std::abort();
            std::memset(block, 1, 64 << 20);
        }
    } else if (mode == "flood") {
        static char junk[1 << 16];
        std::memset(junk, 'C', sizeof junk);
        for (;;)
            if (std::fwrite(junk, 1, sizeof junk, stdout) != sizeof junk)
                return 1;
    } else if (mode == "garbage") {
        std::fputs("C\x01\x02", stdout);
        return 0;
    } else if (mode == "cut") {
        // One good cell, then the end never comes.
        SheetCell cell;
        cell.kind = SheetCell::Number;
        cell.number = 1;
        const QByteArray bytes = XlsReader::encodeCell(1, 1, cell);
        std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stdout);
        return 0;
    } else if (mode == "good" && argc == 2) {
        SheetCell cell;
        cell.kind = SheetCell::Text;
        cell.text = QStringLiteral("из помощника");
        const QByteArray bytes = XlsReader::encodeCell(2, 3, cell) + XlsReader::encodeEnd();
        std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stdout);
        return 0;
    }
    return 2;
}
