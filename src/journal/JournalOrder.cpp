#include "output/JournalViewOrder.h"

#include "base/Error.h"
#include "db/SqliteRaw.h"

#include <algorithm>
#include <memory>
#include <numeric>
#include <string>
#include <string_view>
#include <unordered_map>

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

    bool add(sqlite3_value *idValue, sqlite3_value *codeValue, sqlite3_value *numberValue)
    {
        if (groupOf.size() >= UINT32_MAX)
            return false;
        uint32_t code = 0;
        switch (sqlite3_value_type(codeValue)) {
        case SQLITE_NULL:
            break;
        case SQLITE_TEXT: {
            const auto *bytes = reinterpret_cast<const char *>(sqlite3_value_text(codeValue));
            const std::string_view text(bytes ? bytes : "", size_t(sqlite3_value_bytes(codeValue)));
            auto found = codeIds.find(text);
            if (found == codeIds.end()) {
                if (codes.size() >= UINT32_MAX / 2)
                    return false;
                found = codeIds.emplace(std::string(text), uint32_t(codes.size())).first;
                codes.push_back(found->first);
            }
            code = found->second;
            break;
        }
        default:
            // A number or bytes in scalesCode sorts by rules of its own: SQLite sorts it.
            return false;
        }
        int64_t number = 0;
        switch (sqlite3_value_type(numberValue)) {
        case SQLITE_NULL: // a missing number comes before every number
            groupOf.push_back(code << 1);
            break;
        case SQLITE_INTEGER:
            groupOf.push_back((code << 1) | 1);
            number = sqlite3_value_int64(numberValue);
            break;
        default:
            return false;
        }
        numberOf.push_back(number);
        const int64_t id = sqlite3_value_int64(idValue);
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

    // SQLite hands every row's keys to this function as it goes over the table, which costs
    // less than stepping a statement row by row. A key it cannot take ends the statement.
    static void take(sqlite3_context *context, int, sqlite3_value **values)
    {
        auto *reader = static_cast<KeyReader *>(sqlite3_user_data(context));
        if (!reader->add(values[0], values[1], values[2])) {
            reader->plain = false;
            sqlite3_result_error(context, "not plain", -1);
            return;
        }
        sqlite3_result_int(context, 1);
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
        const auto databaseError = [db] {
            return VesotrekError(QStringLiteral("Ошибка базы данных: %1").arg(QString::fromUtf8(sqlite3_errmsg(db))));
        };
        if (sqlite3_create_function_v2(db, "vesotrek_key", 3, SQLITE_UTF8 | SQLITE_DIRECTONLY, &keys, KeyReader::take,
                                       nullptr, nullptr, nullptr)
            != SQLITE_OK)
            throw databaseError();
        // The function is the connection's only while the keys are read.
        const std::unique_ptr<sqlite3, void (*)(sqlite3 *)> dropFunction(db, [](sqlite3 *connection) {
            sqlite3_create_function_v2(connection, "vesotrek_key", 3, SQLITE_UTF8, nullptr, nullptr, nullptr, nullptr,
                                       nullptr);
        });
        // A whole table scan goes in id order; the function checks that it did.
        SqliteRaw::Statement rows(db, "SELECT count(vesotrek_key(id, scalesCode, number)) FROM reportTable");
        const int rc = sqlite3_step(rows.get());
        if (!keys.plain)
            return std::nullopt;
        if (rc != SQLITE_ROW)
            throw databaseError();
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
