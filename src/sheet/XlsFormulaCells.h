#pragma once

#include "sheet/SheetReader.h"

#include <QHash>
#include <QString>

// The cells of an .xls sheet that FreeXL leaves empty: formulas (their saved result: a number,
// a text, a truth value) and truth-value cells. Read straight from the workbook's records.
namespace XlsFormulaCells {

// Key: row * 65536 + column, both from 0. An unreadable file gives an empty map (the main
// reader has already judged the file).
QHash<qint64, SheetCell> read(const QString &path, int sheetIndex = 0);
// The same on the workbook's bytes.
QHash<qint64, SheetCell> readBytes(const QByteArray &workbook, int sheetIndex = 0);

} // namespace XlsFormulaCells
