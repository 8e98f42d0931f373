/*
 * Reads the first sheet of an .xls workbook in one of two ways. The first is directly through
 * FreeXL, with formula results and truth values taken from XlsFormulaCells. The second runs a
 * separate helper executable and decodes the byte stream it writes to standard output. In the
 * helper, readInProcess hands each cell to a sink that writes encodeCell records between
 * encodeHeader and encodeEnd. readInHelper gathers that stream under the current Limits and
 * replays it through decode into the caller's sink. The limits and an explicit helper path are
 * shared settings behind one mutex, copied once at the start of each helper read.
 */
#include "sheet/XlsReader.h"

#include "base/InputBlocker.h"
#include "base/Progress.h"
#include "sheet/Spreadsheet.h"
#include "sheet/XlsFormulaCells.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QProcess>
#include <QTimer>
#include <QtEndian>

#include <freexl.h>
#include <sys/resource.h>

#include <cmath>
#include <cstring>

namespace XlsReader {

namespace {

// Throws the damaged-file message; being [[noreturn]], it can end any failing branch without a
// return after it.
[[noreturn]] void fail(const QString &path)
{
    throw SpreadsheetError(QStringLiteral("Ошибка"), SheetReader::cannotReadText(path));
}

// FreeXL hands date cells over as text, so three forms are tried in turn: the full date-time, then
// a date alone at midnight, then a time alone placed on 1899-12-30 (so "14:30:00" gives 1899-12-30
// 14:30). The result is re-stamped as UTC so no local offset applies.
QDateTime parseFreeXlDate(const char *text)
{
    const QString t = QString::fromUtf8(text);
    QDateTime moment = QDateTime::fromString(t, QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    if (!moment.isValid())
        moment = QDateTime(QDate::fromString(t, QStringLiteral("yyyy-MM-dd")), QTime(0, 0));
    if (!moment.isValid() || !moment.date().isValid()) {
        const QTime time = QTime::fromString(t, QStringLiteral("HH:mm:ss"));
        if (time.isValid())
            moment = QDateTime(QDate(1899, 12, 30), time);
    }
    return QDateTime(moment.date(), moment.time(), Qt::UTC);
}

// sizeof includes the terminating zero, which decode subtracts to get the 6-byte header length.
constexpr char kMagic[] = "VXLS1\n";
constexpr char kCellMark = 'C';
constexpr char kEndMark = 'E';
// A cell's text is at most 32 767 characters in a workbook; a wide margin, never unbounded.
constexpr quint32 kMaxTextBytes = 1 << 20;

// Guards both settings below; each is a function-local static, built on first use.
QMutex settingsLock;
Limits &currentLimits()
{
    static Limits value;
    return value;
}
QString &setPath()
{
    static QString value;
    return value;
}

} // namespace

// Walks the sheet row by row and hands the sink each cell that has a value; empty and unreadable
// cells never reach it.
void readInProcess(const QString &path, const CellSink &sink)
{
    const void *handle = nullptr;
    // A failed open may still leave a handle behind, so it is closed before throwing.
    if (freexl_open(QFile::encodeName(path).constData(), &handle) != FREEXL_OK) {
        if (handle)
            freexl_close(handle);
        fail(path);
    }
    // Closes the handle on every exit, including each fail() below, which throws.
    struct Closer {
        const void *h;
        ~Closer() { freexl_close(h); }
    } closer{handle};
    unsigned int sheets = 0;
    // A workbook with no sheets counts as unreadable; only sheet 0 is then selected.
    if (freexl_get_info(handle, FREEXL_BIFF_SHEET_COUNT, &sheets) != FREEXL_OK || sheets == 0)
        fail(path);
    if (freexl_select_active_worksheet(handle, 0) != FREEXL_OK)
        fail(path);
    unsigned int rows = 0;
    unsigned short cols = 0;
    if (freexl_worksheet_dimensions(handle, &rows, &cols) != FREEXL_OK)
        fail(path);
    // The declared dimension only bounds the cells looked at, never past the format's own sheet.
    rows = std::min<unsigned int>(rows, kMaxRows);
    cols = std::min<unsigned short>(cols, kMaxColumns);
    // FreeXL gives neither formula results nor truth values: those come from the records.
    const QHash<qint64, SheetCell> extras = XlsFormulaCells::read(path);
    // The record map takes precedence over FreeXL for the same cell, with the same key as
    // XlsFormulaCells: 0-based row 1, column 2 gives 65538 and reaches the sink as (2, 3).
    for (unsigned int r = 0; r < rows; ++r) {
        for (unsigned short c = 0; c < cols; ++c) {
            const auto extra = extras.constFind(qint64(r) * 65536 + c);
            if (extra != extras.constEnd()) {
                SheetCell cell = extra.value();
                sink(int(r) + 1, int(c) + 1, std::move(cell));
                continue;
            }
            FreeXL_CellValue value;
            // A cell FreeXL cannot report is skipped rather than failing the whole sheet.
            if (freexl_get_cell_value(handle, r, c, &value) != FREEXL_OK)
                continue;
            SheetCell cell;
            switch (value.type) {
            case FREEXL_CELL_INT:
                cell.kind = SheetCell::Number;
                cell.number = value.value.int_value;
                break;
            case FREEXL_CELL_DOUBLE:
                cell.kind = SheetCell::Number;
                cell.number = value.value.double_value;
                break;
            case FREEXL_CELL_TEXT:
            case FREEXL_CELL_SST_TEXT:
                cell.kind = SheetCell::Text;
                cell.text = QString::fromUtf8(value.value.text_value);
                break;
            case FREEXL_CELL_DATE:
            case FREEXL_CELL_DATETIME:
            case FREEXL_CELL_TIME:
                cell.kind = SheetCell::Date;
                cell.date = parseFreeXlDate(value.value.text_value);
                // A date also carries its serial number, so consumers can treat it as a number.
                cell.number = Spreadsheet::dateTimeToSerial(cell.date);
                break;
            // Any other FreeXL type, including empty cells, produces no call to the sink.
            default:
                continue;
            }
            sink(int(r) + 1, int(c) + 1, std::move(cell));
        }
    }
}

// ---- the stream ---------------------------------------------------------------------------------
// Header "VXLS1\n"; per cell: 'C', row (u32), column (u16), kind (u8), number (f64), text length
// (u32) and the text in UTF-8 (a date: its ISO form); then 'E'. Little-endian throughout.

QByteArray encodeHeader()
{
    return QByteArray(kMagic);
}

// Each record is a fixed 20-byte prefix followed by the text. Numbers and truth values leave the
// text empty and travel in the 8-byte number field.
QByteArray encodeCell(int row, int col, const SheetCell &cell)
{
    QByteArray text;
    if (cell.kind == SheetCell::Text)
        text = cell.text.toUtf8().left(kMaxTextBytes);
    else if (cell.kind == SheetCell::Date)
        text = cell.date.toString(Qt::ISODate).toUtf8();
    QByteArray out(1 + 4 + 2 + 1 + 8 + 4, Qt::Uninitialized);
    char *p = out.data();
    *p++ = kCellMark;
    qToLittleEndian<quint32>(quint32(row), p);
    p += 4;
    qToLittleEndian<quint16>(quint16(col), p);
    p += 2;
    *p++ = char(cell.kind);
    quint64 bits = 0;
    // Copies the double's bits unchanged, so any value, NaN included, comes back identical after
    // decode.
    std::memcpy(&bits, &cell.number, 8);
    qToLittleEndian<quint64>(bits, p);
    p += 8;
    qToLittleEndian<quint32>(quint32(text.size()), p);
    // The length field already counts the text bytes appended here.
    return out + text;
}

QByteArray encodeEnd()
{
    return QByteArray(1, kEndMark);
}

// Cells reach the sink as soon as each record checks out, so a later error leaves earlier cells
// delivered.
bool decode(const QByteArray &stream, const CellSink &sink)
{
    const qsizetype headerSize = qsizetype(sizeof kMagic) - 1;
    if (!stream.startsWith(kMagic))
        return false;
    qsizetype at = headerSize;
    const char *base = stream.constData();
    while (at < stream.size()) {
        const char mark = base[at++];
        // The end mark must be the stream's last byte; anything after it rejects the stream.
        if (mark == kEndMark)
            return at == stream.size();
        // Each record needs 19 bytes after its mark: row at 0, column at 4, kind at 6, number at
        // 7, text length at 15.
        if (mark != kCellMark || stream.size() - at < 4 + 2 + 1 + 8 + 4)
            return false;
        const quint32 row = qFromLittleEndian<quint32>(base + at);
        const quint16 col = qFromLittleEndian<quint16>(base + at + 4);
        const quint8 kind = quint8(base[at + 6]);
        const quint64 bits = qFromLittleEndian<quint64>(base + at + 7);
        const quint32 length = qFromLittleEndian<quint32>(base + at + 15);
        at += 19;
        // Rows 1 to 65536 and columns 1 to 256 only, and the text must fit both the byte cap and
        // what remains of the stream. This check runs before the sink sees the cell.
        if (row < 1 || row > quint32(kMaxRows) || col < 1 || col > kMaxColumns || length > kMaxTextBytes
            || qsizetype(length) > stream.size() - at)
            return false;
        SheetCell cell;
        std::memcpy(&cell.number, &bits, 8);
        // Points into the stream without copying; it is used only while the stream is alive.
        const QByteArray text = QByteArray::fromRawData(base + at, qsizetype(length));
        at += length;
        switch (kind) {
        case SheetCell::Number:
        // A truth value keeps its value in the number field, as it was encoded.
        case SheetCell::Boolean:
            cell.kind = SheetCell::Kind(kind);
            break;
        case SheetCell::Text:
            cell.kind = SheetCell::Text;
            cell.text = QString::fromUtf8(text);
            break;
        case SheetCell::Date:
            cell.kind = SheetCell::Date;
            // An unparsable date still yields a Date cell, whose date is invalid.
            cell.date = QDateTime::fromString(QString::fromLatin1(text), Qt::ISODate);
            if (cell.date.isValid())
                cell.date = QDateTime(cell.date.date(), cell.date.time(), Qt::UTC);
            break;
        default:
            return false;
        }
        sink(int(row), int(col), std::move(cell));
    }
    return false; // no end mark: the helper stopped half-way
}

// ---- the helper ---------------------------------------------------------------------------------

Limits limits()
{
    // Returns a copy, so a later setLimits does not change a read already running.
    QMutexLocker lock(&settingsLock);
    return currentLimits();
}

void setLimits(const Limits &value)
{
    QMutexLocker lock(&settingsLock);
    currentLimits() = value;
}

void setHelperPath(const QString &path)
{
    QMutexLocker lock(&settingsLock);
    setPath() = path;
}

// An explicitly set path wins. Otherwise the search needs a QCoreApplication for the executable's
// directory, and returns the canonical path of the first candidate that is an executable file.
QString helperPath()
{
    {
        QMutexLocker lock(&settingsLock);
        if (!setPath().isEmpty())
            return setPath();
    }
    if (!QCoreApplication::instance())
        return {};
    const QString dir = QCoreApplication::applicationDirPath();
    const QString name = QString::fromLatin1(kHelperName);
    const QStringList candidates{dir + QLatin1Char('/') + name, dir + QStringLiteral("/../libexec/vesotrek/") + name};
    for (const QString &candidate : candidates) {
        const QFileInfo info(candidate);
        if (info.isFile() && info.isExecutable())
            return info.canonicalFilePath();
    }
    return {};
}

void readInHelper(const QString &path, const CellSink &sink, Progress *progress)
{
    const QString helper = helperPath();
    if (helper.isEmpty())
        throw SpreadsheetError(QStringLiteral("Ошибка"), QStringLiteral("Не найдена программа чтения книг Excel ")
                                                             + QString::fromLatin1(kHelperName)
                                                             + QStringLiteral(": переустановите программу."));
    // Read once: the child modifier and the wait below use this same copy.
    const Limits limit = limits();

    QProcess process;
    process.setProgram(helper);
    process.setArguments({path});
    process.setStandardInputFile(QProcess::nullDevice());
    process.setStandardErrorFile(QProcess::nullDevice());
    // Captures the limits by value because the lambda runs in the forked child. Core dumps are
    // off, and the hard CPU limit is one second above the soft one, so the helper gets SIGXCPU
    // first and is killed a second later.
    process.setChildProcessModifier([limit] {
        // Runs in the child between fork and exec: only plain system calls here.
        struct rlimit none {
            0, 0
        };
        setrlimit(RLIMIT_CORE, &none);
        struct rlimit cpu {
            rlim_t(limit.cpuSeconds), rlim_t(limit.cpuSeconds) + 1
        };
        setrlimit(RLIMIT_CPU, &cpu);
#if !defined(__SANITIZE_ADDRESS__) && !(defined(__has_feature) && __has_feature(address_sanitizer))
        // A sanitizer build reserves far more address space than it uses: no limit there.
        struct rlimit memory {
            rlim_t(limit.memoryBytes), rlim_t(limit.memoryBytes)
        };
        setrlimit(RLIMIT_AS, &memory);
#endif
    });
    // Read-only: nothing is written to the helper, whose input is the null device.
    process.start(QIODevice::ReadOnly);
    if (!process.waitForStarted(5000))
        fail(path);
    if (progress) {
        progress->showProgress(0, QStringLiteral("Чтение книги Excel..."), false);
        progress->offerCancel();
    }

    // The wait runs an event loop, so the window paints and its timers run while the helper
    // works; the user's input is held off except for "Прервать".
    QByteArray stream;
    // The wall clock counts from here, after the helper has started, not from the 5-second start
    // wait.
    const QDeadlineTimer deadline(limit.wallMs);
    enum Ending { Finished = 0, TooLong, TooMuch, Cancelled };
    QEventLoop loop;
    // Output is gathered as it arrives; passing outputBytes ends the wait at once instead of
    // buffering more.
    QObject::connect(&process, &QProcess::readyReadStandardOutput, &loop, [&] {
        stream += process.readAllStandardOutput();
        if (stream.size() > limit.outputBytes)
            loop.exit(TooMuch);
    });
    QObject::connect(&process, &QProcess::finished, &loop, [&] { loop.exit(Finished); });
    QTimer watch; // the wall limit and the user's "Прервать"
    // Every 50 ms the cancel request is checked before the deadline, so a cancel wins when both
    // hold.
    watch.setInterval(50);
    QObject::connect(&watch, &QTimer::timeout, &loop, [&] {
        if (progress && progress->cancelRequested())
            loop.exit(Cancelled);
        else if (deadline.hasExpired())
            loop.exit(TooLong);
    });
    watch.start();
    int ending = Finished;
    // If the helper already ended during start-up, the loop is not entered, since no finished
    // signal could end it.
    if (process.state() != QProcess::NotRunning) {
        InputBlocker blocker;
        ending = loop.exec();
    }
    watch.stop();
    if (progress)
        progress->hideProgressLater();
    // On cancel, timeout or excess output, the helper is killed and reaped before throwing; only a
    // cancel gets its own message.
    if (ending != Finished) {
        process.kill();
        process.waitForFinished(5000);
        if (ending == Cancelled)
            throw SpreadsheetError(QStringLiteral("Ошибка"),
                                   QStringLiteral("Чтение файла \"") + path + QStringLiteral("\" прервано."));
        fail(path);
    }
    // Picks up the bytes that arrived after the last readyRead, hence the size check again below.
    stream += process.readAllStandardOutput();
    // A crash, a limit signal or any non-zero exit code of the helper reads as a damaged file,
    // whatever the stream holds.
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0 || stream.size() > limit.outputBytes)
        fail(path);
    // A stream without its end mark means the helper stopped part-way; cells already passed to the
    // sink stay passed.
    if (!decode(stream, sink))
        fail(path);
}

} // namespace XlsReader
