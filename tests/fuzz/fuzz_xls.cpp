// The .xls path as far as it runs in the program: the record reader of formula and truth-value
// cells on the compound file, and the decoder of the helper's cell stream.

#include "sheet/XlsFormulaCells.h"
#include "sheet/XlsReader.h"

#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    const QHash<qint64, SheetCell> cells = XlsFormulaCells::readBytes(bytes);
    for (const SheetCell &cell : cells)
        (void)cell.displayText();
    // The same bytes as a cell stream, with and without a valid header in front.
    XlsReader::decode(bytes, [](int, int, SheetCell &&cell) { (void)cell.displayText(); });
    XlsReader::decode(XlsReader::encodeHeader() + bytes, [](int, int, SheetCell &&cell) { (void)cell.displayText(); });
    return 0;
}
