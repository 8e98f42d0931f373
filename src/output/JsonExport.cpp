#include "output/JsonExport.h"

#include "base/DurableFileWriter.h"
#include "base/Error.h"
#include "base/JsonEscape.h"
#include "base/ReplaceFile.h"
#include "base/Windows1251.h"
#include "db/Database.h"
#include "db/SqliteRaw.h"
#include "base/ChunkedProgress.h"
#include "journal/JournalOrder.h"
#include "journal/JournalViewReader.h"

#include <array>
#include <charconv>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace {

constexpr size_t kFlushBytes = size_t(2) << 20;

enum class ValueKind { Text, Integer };

struct Member {
    const char *key;
    ValueKind kind;
};

// The progress panel shows at once, without a bar until the rows are counted (start()); the bar
// then gets about a thousand steps however many rows there are. The panel is hidden when the
// writer ends, whether it ended well or not.
class RowProgress
{
public:
    explicit RowProgress(Progress &progress) : m_progress(progress)
    {
        m_progress.showProgress(0, QString::fromUtf8(kSavingToJson), false);
    }
    ~RowProgress() { m_progress.hideProgressLater(); }
    RowProgress(const RowProgress &) = delete;
    RowProgress &operator=(const RowProgress &) = delete;

    void start(qint64 rows) { m_steps.emplace(m_progress, rows, QString::fromUtf8(kSavingToJson)); }
    void row() { m_steps->advance(); }
    void finish() { m_steps->finish(); }

private:
    Progress &m_progress;
    std::optional<ChunkedProgress> m_steps;
};

// A text of the database (UTF-8) as the inside of a JSON string in Windows-1251. Plain ASCII
// that needs no escape is copied as it is; anything else goes through the program's escaper.
void appendJsonText(std::string &out, std::string_view utf8)
{
    // The common texts (names in Cyrillic and Latin letters, digits, punctuation) are turned into
    // Windows-1251 byte by byte; a text with anything else (a character to escape, one that code
    // page lacks, a longer or broken UTF-8 sequence) goes through the escaper as a whole.
    // Each byte or pair of bytes gives one byte, so the text never outgrows its UTF-8 size.
    const size_t start = out.size();
    out.resize(start + utf8.size());
    char *to = out.data() + start;
    const auto &table = Windows1251::encodingTable();
    const auto *p = reinterpret_cast<const unsigned char *>(utf8.data());
    const auto *end = p + utf8.size();
    while (p < end) {
        const unsigned char u = *p;
        if (u >= 0x20 && u < 0x80 && u != '"' && u != '\\') {
            *to++ = char(u);
            ++p;
            continue;
        }
        if (u >= 0xC2 && u <= 0xDF && p + 1 < end && (p[1] & 0xC0) == 0x80) {
            const quint8 b = table[((u & 0x1Fu) << 6) | (p[1] & 0x3Fu)];
            if (b != 0) {
                *to++ = char(b);
                p += 2;
                continue;
            }
        }
        out.resize(start);
        Windows1251::append(out, JsonEscape(QString::fromUtf8(utf8.data(), qsizetype(utf8.size()))), true);
        return;
    }
    out.resize(size_t(to - out.data()));
}

// "    {" and the member lines of one row (its columns in member order, from a statement standing
// on it or from rows read ahead); the caller closes the object.
template <typename Row>
void appendRow(std::string &lines, const Row &row, const Member *members, int memberCount,
               const std::vector<std::string> &prefixes)
{
    lines += "    {\r\n";
    for (int m = 0; m < memberCount; ++m) {
        lines += prefixes[size_t(m)];
        if (members[m].kind == ValueKind::Integer) {
            // A null field gives 0.
            char digits[24];
            const auto end = std::to_chars(digits, digits + sizeof digits, row.integer(m)).ptr;
            lines.append(digits, size_t(end - digits));
        } else {
            // A null field gives an empty text.
            lines += '"';
            appendJsonText(lines, row.text(m));
            lines += '"';
        }
        lines += m + 1 < memberCount ? ",\r\n" : "\r\n";
    }
}

struct JsonLayout {
    const char *arrayName;
    const char *table;
    const char *order;
    const Member *members;
    int memberCount;
    int chunkRows;

    // A member's column: "id" of the journal file is the scale's registration id.
    const char *columnOf(int m) const
    {
        return qstrcmp(table, "reportTable") == 0 && qstrcmp(members[m].key, "id") == 0 ? "regId" : members[m].key;
    }
    // The members' columns, for a SELECT.
    std::string columns() const
    {
        std::string list;
        for (int m = 0; m < memberCount; ++m) {
            if (m)
                list += ", ";
            list += columnOf(m);
        }
        return list;
    }
    // The member lines' fixed parts, made once.
    std::vector<std::string> prefixes() const
    {
        std::vector<std::string> list;
        for (int m = 0; m < memberCount; ++m)
            list.push_back(std::string("      \"") + members[m].key + "\": ");
        return list;
    }
    // The members' columns, for the journal's reader.
    std::vector<JournalViewReader::Column> readerColumns() const
    {
        std::vector<JournalViewReader::Column> list;
        for (int m = 0; m < memberCount; ++m)
            list.push_back({columnOf(m), members[m].kind == ValueKind::Integer});
        return list;
    }
    std::string opening() const { return std::string("{\r\n  \"") + arrayName + "\": [\r\n"; }
};

constexpr const char *kClosing = "  ]\r\n}\r\n";

// The rows in the order SQLite gives them, one statement with ORDER BY.
void writeJson(const QSqlDatabase &db, const QString &path, RowProgress &steps, const JsonLayout &layout, int chunkRows)
{
    // The count only sizes the progress bar: an unreadable table shows an empty one.
    const qint64 total = qMax(0, Db::countRows(db, QLatin1String(layout.table)));

    // Half a million rows are read straight from SQLite, without a QVariant per cell.
    const std::string sql = "SELECT " + layout.columns() + " FROM " + layout.table + " ORDER BY " + layout.order;
    SqliteRaw::Statement rows(SqliteRaw::handle(db), sql.c_str());
    const std::vector<std::string> prefixes = layout.prefixes();

    DurableFileWriter file(path);
    std::string lines;
    lines.reserve(kFlushBytes + (1 << 16));
    lines += layout.opening();

    steps.start(total);
    qint64 count = 0;
    bool have = rows.next();
    while (have) {
        appendRow(lines, rows, layout.members, layout.memberCount, prefixes);
        steps.row();
        // At the chunk boundaries, and in between whenever the lines held grow large: the file
        // is the same, and memory stays small whatever the rows hold.
        if (count % chunkRows == 0 || lines.size() >= kFlushBytes)
            file.write(lines);
        ++count;
        have = rows.next();
        lines += have ? "    },\r\n" : "    }\r\n";
    }
    lines += kClosing;
    file.write(lines);
    file.finish();
    steps.finish();
}

// The journal written in the view's order, its rows read run by run on a second thread (see
// JournalViewReader). False, with nothing written, when the order needs SQLite's own sort.
bool writeJournalInViewOrder(const QSqlDatabase &db, const QString &path, RowProgress &steps, const JsonLayout &layout,
                             const JsonExportOptions &options)
{
    // The second connection needs the database's file; one in memory is sorted by SQLite.
    const std::string databaseFile = SqliteRaw::fileName(SqliteRaw::handle(db));
    if (databaseFile.empty())
        return false;
    JournalViewReader reader(databaseFile, layout.readerColumns(),
                             options.way == JournalJsonWay::RunByRun ? JournalViewReader::Way::AlwaysRunByRun
                                                                     : JournalViewReader::Way::Chosen);
    const std::optional<JournalRuns> &runs = reader.runs();
    if (!runs)
        return false;
    const int chunkRows = options.chunkRows > 0 ? options.chunkRows : layout.chunkRows;
    const std::vector<std::string> prefixes = layout.prefixes();

    DurableFileWriter file(path);
    std::string lines;
    lines.reserve(kFlushBytes + (1 << 16));
    lines += layout.opening();

    steps.start(runs->rows());
    int64_t count = 0;
    int rowsSinceFlush = 0;
    while (std::unique_ptr<JournalRowBatch> batch = reader.next()) {
        for (size_t r = 0; r < batch->rows; ++r) {
            appendRow(lines, batch->row(r), layout.members, layout.memberCount, prefixes);
            lines += ++count == runs->rows() ? "    }\r\n" : "    },\r\n";
            // At the chunk boundaries, and in between whenever the lines held grow large.
            if (++rowsSinceFlush >= chunkRows || lines.size() >= kFlushBytes) {
                file.write(lines);
                rowsSinceFlush = 0;
            }
            steps.row();
        }
        reader.giveBack(std::move(batch));
    }
    lines += kClosing;
    file.write(lines);
    file.finish();

    steps.finish();
    return true;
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

void ExportJournalJson(const QSqlDatabase &db, const QString &path, Progress &progress, const JsonExportOptions &options)
{
    const JsonLayout layout{"reportTable",
                            "reportTable",
                            JournalOrder::kOrderBy,
                            kJournalMembers,
                            int(std::size(kJournalMembers)),
                            kJournalJsonChunk};
    // The panel is up while the keys are read.
    RowProgress steps(progress);
    // Sorting half a million rows is most of SQLite's work here; the view's order is cheaper to
    // work out from the keys alone, and SQLite sorts only what that cannot take.
    if (options.way != JournalJsonWay::SortedByDatabase && writeJournalInViewOrder(db, path, steps, layout, options))
        return;
    writeJson(db, path, steps, layout, options.chunkRows > 0 ? options.chunkRows : layout.chunkRows);
}

void ExportGoodsReportJson(const QSqlDatabase &db, const QString &path, Progress &progress)
{
    RowProgress steps(progress);
    writeJson(db, path, steps,
              {"packTable", "reportGoods", "id", kGoodsReportMembers, int(std::size(kGoodsReportMembers)),
               kReportJsonChunk},
              kReportJsonChunk);
}

void ExportOperatorReportJson(const QSqlDatabase &db, const QString &path, Progress &progress)
{
    RowProgress steps(progress);
    writeJson(db, path, steps,
              {"operatorTable", "reportOperators", "id", kOperatorReportMembers, int(std::size(kOperatorReportMembers)),
               kReportJsonChunk},
              kReportJsonChunk);
}
