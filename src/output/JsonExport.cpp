#include "output/JsonExport.h"

#include "base/Error.h"
#include "base/JsonEscape.h"
#include "base/ReplaceFile.h"
#include "db/Database.h"
#include "db/SqliteRaw.h"
#include "journal/ChunkedProgress.h"

#include <QFile>
#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>

#include <array>
#include <charconv>
#include <future>
#include <memory>
#include <string>

namespace {

// Windows-1251 bytes 0x80 … 0xBF (0x98 has no character); 0xC0 … 0xFF are U+0410 … U+044F.
constexpr char16_t kUpperHalf[64] = {
    0x0402, 0x0403, 0x201A, 0x0453, 0x201E, 0x2026, 0x2020, 0x2021, 0x20AC, 0x2030, 0x0409, 0x2039, 0x040A,
    0x040C, 0x040B, 0x040F, 0x0452, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014, 0x0000, 0x2122,
    0x0459, 0x203A, 0x045A, 0x045C, 0x045B, 0x045F, 0x00A0, 0x040E, 0x045E, 0x0408, 0x00A4, 0x0490, 0x00A6,
    0x00A7, 0x0401, 0x00A9, 0x0404, 0x00AB, 0x00AC, 0x00AD, 0x00AE, 0x0407, 0x00B0, 0x00B1, 0x0406, 0x0456,
    0x0491, 0x00B5, 0x00B6, 0x00B7, 0x0451, 0x2116, 0x0454, 0x00BB, 0x0458, 0x0405, 0x0455, 0x0457,
};

// Code unit → Windows-1251 byte; 0 where the code page has no such character (U+0000 itself is
// ASCII and handled before the table is asked).
const std::array<quint8, 65536> &windows1251Table()
{
    static const std::array<quint8, 65536> table = [] {
        std::array<quint8, 65536> t{};
        for (int b = 0; b < 64; ++b)
            if (kUpperHalf[b] != 0)
                t[kUpperHalf[b]] = quint8(0x80 + b);
        for (int b = 0; b < 64; ++b)
            t[0x0410 + b] = quint8(0xC0 + b);
        return t;
    }();
    return table;
}

int g_chunkOverride = 0;
constexpr size_t kFlushBytes = size_t(8) << 20;

template <typename Bytes>
void appendWindows1251To(Bytes &out, const QString &text, bool jsonEscapeMissing)
{
    static const char hexDigits[] = "0123456789ABCDEF";
    const auto &table = windows1251Table();
    for (const QChar ch : text) {
        const char16_t u = ch.unicode();
        if (u < 0x80) {
            out += char(u);
            continue;
        }
        const quint8 b = table[u];
        if (b != 0) {
            out += char(b);
        } else if (jsonEscapeMissing) {
            out += "\\u";
            out += hexDigits[(u >> 12) & 0xF];
            out += hexDigits[(u >> 8) & 0xF];
            out += hexDigits[(u >> 4) & 0xF];
            out += hexDigits[u & 0xF];
        } else {
            out += '?';
        }
    }
}

enum class ValueKind { Text, Integer };

struct Member {
    const char *key;
    ValueKind kind;
};

// The progress panel gets about a thousand steps however many rows there are, and is hidden
// when the writer ends, whether it ended well or not.
class RowProgress : public ChunkedProgress
{
public:
    RowProgress(Progress &progress, qint64 rows)
        : ChunkedProgress(progress, rows, QString::fromUtf8(kSavingToJson)), m_progress(progress)
    {
    }
    ~RowProgress() { m_progress.hideProgressLater(); }
    void row() { advance(); }

private:
    Progress &m_progress;
};

// Appends the lines held to the file: the first flush replaces the file, later ones add to it.
// The lines go to a temporary file beside the target, made at the first flush; finish() puts it
// in place once the last chunk is written. The writing runs on a second thread while the next
// lines are made; at most one chunk is being written at a time, so memory stays two chunks. A
// failed write ends the writer at the next flush or at the end.
class ChunkFile
{
public:
    explicit ChunkFile(const QString &path) : m_targetPath(path) {}
    ~ChunkFile()
    {
        if (m_writing.valid())
            m_writing.wait();
    }
    void flush(std::string &lines)
    {
        waitForWrite();
        if (!m_target) {
            m_target = std::make_unique<ReplaceFile>(m_targetPath);
            m_path = m_target->tempPath();
        }
        m_spare.swap(lines); // the lines go to the writer; `lines` takes the spare buffer's capacity
        lines.clear();
        const bool append = m_started;
        m_started = true;
        m_writing = std::async(std::launch::async, [this, append] { return write(m_spare, append); });
    }
    // Waits for the last chunk, then puts the file in place; throws when a write failed.
    void finish()
    {
        waitForWrite();
        if (m_target)
            m_target->commit();
    }

private:
    // Waits for the chunk being written; throws when its write failed.
    void waitForWrite()
    {
        if (!m_writing.valid())
            return;
        const QString error = m_writing.get();
        if (!error.isEmpty())
            throw VesotrekError(error);
    }

    QString write(const std::string &bytes, bool append) const
    {
        QFile file(m_path);
        const QIODevice::OpenMode mode =
            append ? QIODevice::WriteOnly | QIODevice::Append : QIODevice::WriteOnly | QIODevice::Truncate;
        if (!file.open(mode))
            return QStringLiteral("Не удалось открыть файл %1: %2").arg(m_path, file.errorString());
        if (file.write(bytes.data(), qint64(bytes.size())) != qint64(bytes.size()) || !file.flush())
            return QStringLiteral("Не удалось записать файл %1: %2").arg(m_path, file.errorString());
        file.close();
        return QString();
    }

    QString m_targetPath;
    std::unique_ptr<ReplaceFile> m_target;
    QString m_path;
    bool m_started = false;
    std::string m_spare;
    std::future<QString> m_writing;
};

// A text of the database (UTF-8) as the inside of a JSON string in Windows-1251. Plain ASCII
// that needs no escape is copied as it is; anything else goes through the program's escaper.
void appendJsonText(std::string &out, std::string_view utf8)
{
    // The common texts (names in Cyrillic and Latin letters, digits, punctuation) are turned into
    // Windows-1251 byte by byte; a text with anything else (a character to escape, one that code
    // page lacks, a longer or broken UTF-8 sequence) goes through the escaper as a whole.
    const size_t start = out.size();
    const auto &table = windows1251Table();
    const auto *p = reinterpret_cast<const unsigned char *>(utf8.data());
    const auto *end = p + utf8.size();
    while (p < end) {
        const unsigned char u = *p;
        if (u >= 0x20 && u < 0x80 && u != '"' && u != '\\') {
            out += char(u);
            ++p;
            continue;
        }
        if (u >= 0xC2 && u <= 0xDF && p + 1 < end && (p[1] & 0xC0) == 0x80) {
            const quint8 b = table[((u & 0x1Fu) << 6) | (p[1] & 0x3Fu)];
            if (b != 0) {
                out += char(b);
                p += 2;
                continue;
            }
        }
        out.resize(start);
        appendWindows1251To(out, JsonEscape(QString::fromUtf8(utf8.data(), qsizetype(utf8.size()))), true);
        return;
    }
}

void writeJson(const QSqlDatabase &db, const QString &path, Progress &progress, const char *arrayName,
               const QString &table, const QString &order, const Member *members, int memberCount, int chunkRows)
{
    if (g_chunkOverride > 0)
        chunkRows = g_chunkOverride;

    // The count only sizes the progress bar: an unreadable table shows an empty one.
    const qint64 total = qMax(0, Db::countRows(db, table));

    QByteArray columns;
    for (int m = 0; m < memberCount; ++m) {
        if (m)
            columns += ", ";
        // "id" of the journal file is the scale's registration id.
        columns += (table == QLatin1String("reportTable") && qstrcmp(members[m].key, "id") == 0)
                       ? QByteArray("regId")
                       : QByteArray(members[m].key);
    }
    // Half a million rows are read straight from SQLite, without a QVariant per cell.
    const QByteArray sql = "SELECT " + columns + " FROM " + table.toLatin1() + " ORDER BY " + order.toLatin1();
    SqliteRaw::Statement rows(SqliteRaw::handle(db), sql.constData());

    // The member lines' fixed parts, made once.
    std::vector<std::string> prefixes;
    for (int m = 0; m < memberCount; ++m)
        prefixes.push_back(std::string("      \"") + members[m].key + "\": ");

    ChunkFile file(path);
    std::string lines;
    lines.reserve(kFlushBytes + (1 << 16));
    lines += "{\r\n  \"";
    lines += arrayName;
    lines += "\": [\r\n";

    RowProgress steps(progress, total);
    qint64 count = 0;
    bool have = rows.next();
    while (have) {
        lines += "    {\r\n";
        for (int m = 0; m < memberCount; ++m) {
            lines += prefixes[size_t(m)];
            if (members[m].kind == ValueKind::Integer) {
                // A null field gives 0.
                char digits[24];
                const auto end = std::to_chars(digits, digits + sizeof digits, rows.integer(m)).ptr;
                lines.append(digits, size_t(end - digits));
            } else {
                // A null field gives an empty text.
                lines += '"';
                appendJsonText(lines, rows.text(m));
                lines += '"';
            }
            lines += m + 1 < memberCount ? ",\r\n" : "\r\n";
        }
        steps.row();
        // At the chunk boundaries, and in between whenever the lines held grow large: the file
        // is the same, and memory stays small whatever the rows hold.
        if (count % chunkRows == 0 || lines.size() >= kFlushBytes)
            file.flush(lines);
        ++count;
        have = rows.next();
        lines += have ? "    },\r\n" : "    }\r\n";
    }
    lines += "  ]\r\n}\r\n";
    file.flush(lines);
    file.finish();
    steps.finish();
}

const Member kJournalMembers[] = {
    {"scalesCode", ValueKind::Text},      {"id", ValueKind::Integer},        {"datetime", ValueKind::Text},
    {"operatorCode", ValueKind::Text},    {"operatorName", ValueKind::Text}, {"taskNumber", ValueKind::Text},
    {"taskQuantity", ValueKind::Integer}, {"packCode", ValueKind::Text},     {"packName", ValueKind::Text},
    {"weightGr", ValueKind::Integer},     {"minGr", ValueKind::Integer},     {"maxGr", ValueKind::Integer},
    {"tareGr", ValueKind::Integer},
};

const Member kGoodsReportMembers[] = {
    {"operatorCode", ValueKind::Text},    {"operatorName", ValueKind::Text},  {"sumWeight", ValueKind::Text},
    {"quantity", ValueKind::Text},        {"averageWeight", ValueKind::Text}, {"percentDownweight", ValueKind::Text},
    {"percentUpweight", ValueKind::Text},
};

const Member kOperatorReportMembers[] = {
    {"packCode", ValueKind::Text},        {"packName", ValueKind::Text},      {"sumWeight", ValueKind::Text},
    {"quantity", ValueKind::Text},        {"averageWeight", ValueKind::Text}, {"percentDownweight", ValueKind::Text},
    {"percentUpweight", ValueKind::Text},
};

} // namespace

void appendWindows1251(QByteArray &out, const QString &text, bool jsonEscapeMissing)
{
    appendWindows1251To(out, text, jsonEscapeMissing);
}

void setJsonChunkSizeForTests(int rows)
{
    g_chunkOverride = rows;
}

void ExportJournalJson(const QSqlDatabase &db, const QString &path, Progress &progress)
{
    writeJson(db, path, progress, "reportTable", QStringLiteral("reportTable"), QStringLiteral("scalesCode, number, id"),
              kJournalMembers, int(std::size(kJournalMembers)), kJournalJsonChunk);
}

void ExportGoodsReportJson(const QSqlDatabase &db, const QString &path, Progress &progress)
{
    writeJson(db, path, progress, "packTable", QStringLiteral("reportGoods"), QStringLiteral("id"), kGoodsReportMembers,
              int(std::size(kGoodsReportMembers)), kReportJsonChunk);
}

void ExportOperatorReportJson(const QSqlDatabase &db, const QString &path, Progress &progress)
{
    writeJson(db, path, progress, "operatorTable", QStringLiteral("reportOperators"), QStringLiteral("id"),
              kOperatorReportMembers, int(std::size(kOperatorReportMembers)), kReportJsonChunk);
}

QString ReportKindCaption(ReportKind kind)
{
    switch (kind) {
    case ReportKind::Journal:
        return QStringLiteral("Журнал взвешиваний");
    case ReportKind::GoodsReport:
        return QStringLiteral("Отчет по товарам");
    case ReportKind::OperatorReport:
        return QStringLiteral("Отчет по операторам");
    }
    return QString();
}

QString ProposedReportFileName(ReportKind kind, const QDate &startDate, const QTime &startTime, const QDate &endDate,
                               const QTime &endTime)
{
    const QString dateFormat = QStringLiteral("yyyy-MM-dd");
    const QString timeFormat = QStringLiteral("HH-mm-ss");
    return ReportKindCaption(kind) + QStringLiteral(" с ") + startDate.toString(dateFormat) + QLatin1Char(' ')
           + startTime.toString(timeFormat) + QStringLiteral(" по ") + endDate.toString(dateFormat) + QLatin1Char(' ')
           + endTime.toString(timeFormat);
}

SaveDialogSettings SaveDialogSettingsFor(SaveFormat format)
{
    // The type filter names the format; its pattern makes the dialog list only such files.
    if (format == SaveFormat::Spreadsheet)
        return {QStringLiteral("Сохранить файл Excel"), QStringLiteral("xlsx"),
                QStringLiteral("Файл в формате Excel (*.xlsx)")};
    return {QStringLiteral("Сохранить файл JSON"), QStringLiteral("json"),
            QStringLiteral("Файл в формате JSON (*.json)")};
}

bool SaveWriteTest(const QString &path)
{
    // The file is written under a temporary name in its folder and renamed: what must be
    // possible is creating a file there. A file already there stays untouched until then.
    if (path.isEmpty())
        return false;
    try {
        ReplaceFile probe(path);
    } catch (const VesotrekError &) {
        return false;
    }
    return true;
}
