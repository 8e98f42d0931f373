#include "journal/JournalOrder.h"

#include "base/Error.h"
#include "db/SqliteRaw.h"
#include "db/Statement.h"

#include <QSqlQuery>
#include <QVariant>

#include <algorithm>
#include <memory>
#include <numeric>
#include <string>
#include <string_view>
#include <unordered_map>

std::vector<qint64> JournalOrder::idsInViewOrder(const QSqlDatabase &db)
{
    // Half a million ids at start-up: read through the raw handle, without a QVariant each.
    const std::string sql = std::string("SELECT id FROM reportTable ORDER BY ") + kOrderBy;
    SqliteRaw::Statement rows(SqliteRaw::handle(db), sql.c_str());
    std::vector<qint64> ids;
    while (rows.next())
        ids.push_back(rows.integer(0));
    return ids;
}

JournalOrder::Ends JournalOrder::datetimeEnds(const QSqlDatabase &db)
{
    const auto datetimeAt = [&db](const char *order) {
        QSqlQuery end =
            Db::run(db, QStringLiteral("SELECT datetime FROM reportTable ORDER BY %1 LIMIT 1").arg(QLatin1String(order)));
        return end.next() && !end.isNull(0) ? end.value(0).toString() : QString();
    };
    return {datetimeAt(kOrderBy), datetimeAt(kReversedOrderBy)};
}

namespace {

struct TextHash {
    using is_transparent = void;
    size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
};

} // namespace

int64_t JournalRuns::placeOf(int64_t id, int64_t hint) const
{
    if (idOfRow.empty()) {
        const int64_t place = id - firstId;
        return id >= firstId && place < rows() ? place : -1;
    }
    if (hint >= 0 && hint < rows() && idOfRow[size_t(hint)] == id)
        return hint;
    const auto found = std::lower_bound(idOfRow.begin(), idOfRow.end(), id);
    return found != idOfRow.end() && *found == id ? int64_t(found - idOfRow.begin()) : -1;
}

int64_t JournalRuns::rowsSpanned() const
{
    int64_t spanned = 0;
    for (size_t run = 0; run < rowsPerRun.size(); ++run)
        spanned += lastRowOfRun[run] - firstRowOfRun[run] + 1;
    return spanned;
}

namespace {

// Each row's group: its scalesCode and whether it has a number. Codes get a provisional id as
// they are met (1, 2, …; 0 for a missing code, which SQLite puts first), and their rank once all
// are known. A group's rows, met in id order, are already in id order among themselves, so only
// the numbers inside a group can need sorting. Shops have a handful of scales, so the map stays
// small.
struct KeyReader {
    std::unordered_map<std::string, uint32_t, TextHash, std::equal_to<>> codeIds;
    std::vector<std::string_view> codes{std::string_view()};
    std::vector<uint32_t> groupOf; // provisional code id × 2, plus one when the row has a number
    std::vector<int64_t> numberOf;
    JournalRuns runs;
    size_t expected = 0;
    bool plain = true; // false: a key SQLite orders by rules of its own, or rows not in id order

    // A row's id, scalesCode and number.
    bool add(const SqliteRaw::Values &row)
    {
        if (groupOf.size() >= UINT32_MAX)
            return false;
        uint32_t code = 0;
        if (row.isText(1)) {
            const std::string_view text = row.text(1);
            auto found = codeIds.find(text);
            if (found == codeIds.end()) {
                if (codes.size() >= UINT32_MAX / 2)
                    return false;
                found = codeIds.emplace(std::string(text), uint32_t(codes.size())).first;
                codes.push_back(found->first);
            }
            code = found->second;
        } else if (!row.isNull(1)) {
            // A number or bytes in scalesCode sorts by rules of its own: SQLite sorts it.
            return false;
        }
        int64_t number = 0;
        if (row.isNull(2)) { // a missing number comes before every number
            groupOf.push_back(code << 1);
        } else if (row.isInteger(2)) {
            groupOf.push_back((code << 1) | 1);
            number = row.integer(2);
        } else {
            return false;
        }
        numberOf.push_back(number);
        const int64_t id = row.integer(0);
        const int64_t place = int64_t(numberOf.size()) - 1;
        if (place == 0) {
            runs.firstId = id;
        } else if (!runs.idOfRow.empty()) {
            if (id <= runs.idOfRow.back())
                return false;
            runs.idOfRow.push_back(id);
        } else if (id != runs.firstId + place) { // the first gap: from here on every id is kept
            if (id < runs.firstId + place)
                return false;
            runs.idOfRow.reserve(std::max(expected, size_t(place) + 1));
            for (int64_t before = 0; before < place; ++before)
                runs.idOfRow.push_back(runs.firstId + before);
            runs.idOfRow.push_back(id);
        }
        return true;
    }
};

} // namespace

std::optional<JournalRuns> journalViewRuns(sqlite3 *db, int maxRuns)
{
    KeyReader keys;
    {
        // Sized once: growing would touch every page twice.
        SqliteRaw::Statement count(db, "SELECT count(*) FROM reportTable");
        keys.expected = count.next() ? size_t(std::max<int64_t>(0, count.integer(0))) : 0;
    }
    keys.groupOf.reserve(keys.expected);
    keys.numberOf.reserve(keys.expected);
    {
        // SQLite hands every row's keys to a function of ours as it goes over the table, which
        // costs less than stepping a statement row by row. A key it cannot take ends the statement.
        // The function is the connection's only while the keys are read.
        const SqliteRaw::RowFunction take(db, "vesotrek_key", 3, [&keys](const SqliteRaw::Values &row) {
            if (keys.add(row))
                return 1;
            keys.plain = false;
            return SqliteRaw::RowFunction::kStop;
        });
        // A whole table scan goes in id order; the function checks that it did.
        SqliteRaw::Statement rows(db, "SELECT count(vesotrek_key(id, scalesCode, number)) FROM reportTable");
        const SqliteRaw::Statement::Step step = rows.step();
        if (!keys.plain)
            return std::nullopt;
        if (step != SqliteRaw::Statement::Step::Row)
            throw VesotrekError(SqliteRaw::lastError(db));
    }

    std::vector<std::string_view> &codes = keys.codes;
    std::vector<uint32_t> &groupOf = keys.groupOf;
    std::vector<int64_t> &numberOf = keys.numberOf;
    JournalRuns &runs = keys.runs;
    const size_t rowCount = groupOf.size();

    // Texts compare as SQLite's BINARY collation does: bytes as unsigned values, then length.
    std::vector<uint32_t> byText(codes.size() - 1);
    std::iota(byText.begin(), byText.end(), 1u);
    std::sort(byText.begin(), byText.end(), [&](uint32_t a, uint32_t b) { return codes[a] < codes[b]; });
    std::vector<uint32_t> rankOf(codes.size(), 0);
    for (uint32_t r = 0; r < byText.size(); ++r)
        rankOf[byText[r]] = r + 1;

    // The rows by group in the view's order of groups, each group in id order (a counting sort),
    // then each group whose numbers are not already in order sorted by number; the sort is
    // stable, so equal numbers stay in id order.
    std::vector<size_t> groupStart(codes.size() * 2 + 1, 0);
    for (uint32_t &group : groupOf) {
        group = (rankOf[group >> 1] << 1) | (group & 1);
        ++groupStart[group + 1];
    }
    std::partial_sum(groupStart.begin(), groupStart.end(), groupStart.begin());
    std::vector<uint32_t> order(rowCount);
    {
        std::vector<size_t> next(groupStart.begin(), groupStart.end() - 1);
        for (uint32_t place = 0; place < rowCount; ++place)
            order[next[groupOf[place]]++] = place;
    }
    for (size_t group = 0; group + 1 < groupStart.size(); ++group) {
        const auto begin = order.begin() + std::ptrdiff_t(groupStart[group]);
        const auto end = order.begin() + std::ptrdiff_t(groupStart[group + 1]);
        const auto byNumber = [&](uint32_t a, uint32_t b) { return numberOf[a] < numberOf[b]; };
        if (!std::is_sorted(begin, end, byNumber))
            std::stable_sort(begin, end, byNumber);
    }

    numberOf = {};
    runs.runOfRow = std::move(groupOf); // the groups are no longer needed: their memory is reused
    uint32_t previous = 0;
    for (size_t i = 0; i < rowCount; ++i) {
        const uint32_t place = order[i];
        if (i == 0 || place < previous) {
            if (runs.runCount() >= maxRuns)
                return std::nullopt;
            runs.rowsPerRun.push_back(0);
            runs.firstRowOfRun.push_back(place);
            runs.lastRowOfRun.push_back(place);
        }
        runs.runOfRow[place] = uint32_t(runs.rowsPerRun.size() - 1);
        ++runs.rowsPerRun.back();
        runs.lastRowOfRun.back() = place;
        previous = place;
    }
    if (rowCount > 0)
        runs.lastRow = order.back();
    return std::move(runs);
}
