#pragma once

#include "sheet/SheetReader.h"

#include <QByteArray>
#include <QString>

#include <functional>

class Progress;

// .xls workbooks are read by FreeXL, which a damaged file can crash or hold for long. So the
// program reads them in a helper process of its own (vesotrek-xls-reader) under memory, CPU and
// wall-clock limits; the helper sends the cells back as a bounded stream. A crash, a limit or a
// malformed stream there reads as a damaged file, and the program goes on.
namespace XlsReader {

// Row and column count from 1.
using CellSink = std::function<void(int row, int col, SheetCell &&cell)>;

// The largest sheet an .xls workbook can hold.
inline constexpr int kMaxRows = 65536;
inline constexpr int kMaxColumns = 256;

// Reads the first sheet in this process. Used by the helper; throws SpreadsheetError on a file
// that cannot be read.
void readInProcess(const QString &path, const CellSink &sink);

// The stream from helper to program: a header, one record per cell, an end mark.
QByteArray encodeHeader();
QByteArray encodeCell(int row, int col, const SheetCell &cell);
QByteArray encodeEnd();
// Decodes a whole stream; false when it is malformed or incomplete (the sink may have been
// given some cells by then).
bool decode(const QByteArray &stream, const CellSink &sink);

struct Limits {
    int wallMs = 60000; // the whole read, start to end
    int cpuSeconds = 30;
    qint64 memoryBytes = qint64(1) << 30;   // address space of the helper
    qint64 outputBytes = qint64(256) << 20; // the stream
};
Limits limits();
void setLimits(const Limits &limits);

// Where the helper is: the path set here (tests, tools), else beside the program's executable
// (a build tree), else <prefix>/libexec/vesotrek/vesotrek-xls-reader for a program installed as
// <prefix>/bin/vesotrek. Empty when none of them exists.
void setHelperPath(const QString &path);
QString helperPath();
inline constexpr const char *kHelperName = "vesotrek-xls-reader";

// Reads the first sheet through the helper, waiting in an event loop of this thread (the window
// keeps painting) until the helper ends or its wall limit passes. With `progress` the wait is
// shown and offers "Прервать". Throws SpreadsheetError: the damaged-file message for anything
// that went wrong in the helper, messages of their own when there is no helper or the user
// stopped the read.
void readInHelper(const QString &path, const CellSink &sink, Progress *progress = nullptr);

} // namespace XlsReader
