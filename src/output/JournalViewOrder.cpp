#include "output/JournalViewOrder.h"

#include "db/SqliteRaw.h"

#include <algorithm>
#include <string>
#include <string_view>
#include <unordered_map>

namespace {

// One row's place in the view order. `major` is the rank of its scalesCode (0 for a missing
// one, which SQLite puts first) times two, plus one when it has a number (a missing number comes
// before every number); `place` is the row's place in id order, which breaks ties as id does.
struct Key {
    uint64_t major;
    int64_t number;
    uint32_t place;
    bool operator<(const Key &other) const
    {
        if (major != other.major)
            return major < other.major;
        if (number != other.number)
            return number < other.number;
        return place < other.place;
    }
};

struct TextHash {
    using is_transparent = void;
    size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
};

} // namespace

std::optional<JournalRuns> journalViewRuns(sqlite3 *db, int maxRuns)
{
    SqliteRaw::Statement rows(db, "SELECT scalesCode, number FROM reportTable ORDER BY id");
    sqlite3_stmt *stmt = rows.get();

    // Codes get a provisional id as they are met (1, 2, …; 0 for a missing code), and their rank
    // once all are known. Shops have a handful of scales, so the map stays small.
    std::unordered_map<std::string, uint32_t, TextHash, std::equal_to<>> codeIds;
    std::vector<std::string_view> codes{std::string_view()};
    std::vector<Key> keys;
    while (rows.next()) {
        if (keys.size() >= UINT32_MAX)
            return std::nullopt;
        uint32_t code = 0;
        switch (sqlite3_column_type(stmt, 0)) {
        case SQLITE_NULL:
            break;
        case SQLITE_TEXT: {
            const std::string_view text = rows.text(0);
            auto found = codeIds.find(text);
            if (found == codeIds.end()) {
                found = codeIds.emplace(std::string(text), uint32_t(codes.size())).first;
                codes.push_back(found->first);
            }
            code = found->second;
            break;
        }
        default:
            // A number or bytes in scalesCode sorts by rules of its own: SQLite sorts it.
            return std::nullopt;
        }
        Key key{uint64_t(code) << 1, 0, uint32_t(keys.size())};
        switch (sqlite3_column_type(stmt, 1)) {
        case SQLITE_NULL:
            break;
        case SQLITE_INTEGER:
            key.major |= 1;
            key.number = rows.integer(1);
            break;
        default:
            return std::nullopt;
        }
        keys.push_back(key);
    }

    // Texts compare as SQLite's BINARY collation does: bytes as unsigned values, then length.
    std::vector<uint32_t> byText(codes.size() - 1);
    for (uint32_t i = 0; i < byText.size(); ++i)
        byText[i] = i + 1;
    std::sort(byText.begin(), byText.end(), [&](uint32_t a, uint32_t b) { return codes[a] < codes[b]; });
    std::vector<uint64_t> rankOf(codes.size(), 0);
    for (uint32_t r = 0; r < byText.size(); ++r)
        rankOf[byText[r]] = uint64_t(r) + 1;
    for (Key &key : keys)
        key.major = (rankOf[key.major >> 1] << 1) | (key.major & 1);

    if (!std::is_sorted(keys.begin(), keys.end()))
        std::sort(keys.begin(), keys.end());

    JournalRuns runs;
    runs.runOfRow.resize(keys.size());
    uint32_t previous = 0;
    for (size_t i = 0; i < keys.size(); ++i) {
        const uint32_t place = keys[i].place;
        if (i == 0 || place < previous) {
            if (runs.runCount() >= maxRuns)
                return std::nullopt;
            runs.rowsPerRun.push_back(0);
        }
        runs.runOfRow[place] = uint32_t(runs.rowsPerRun.size() - 1);
        ++runs.rowsPerRun.back();
        previous = place;
    }
    if (!keys.empty())
        runs.lastRow = keys.back().place;
    return runs;
}
