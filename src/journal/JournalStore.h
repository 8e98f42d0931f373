#pragma once

#include "db/SqliteRaw.h"
#include "journal/Registration.h"

#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

// Writes registrations into the journal and keeps the lists met in it: one goods row per code
// and limit pair, one operator row per code, each named by the first registration that brings
// it. Both journal imports (JSON pages and workbooks) store through it.
class JournalStore
{
public:
    // Empties the journal, then the goods list, then the operators list.
    explicit JournalStore(sqlite3 *db);

    // False when the registration is refused (CheckRegistration); nothing is written then.
    bool store(const TRegistration &reg);

    // The rows of a file that is rolled back take their list entries with them: what was added
    // since beginFile() is forgotten by forgetFile().
    void beginFile();
    void forgetFile();

private:
    struct StringHash {
        using is_transparent = void;
        size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
    };
    using TextSet = std::unordered_set<std::string, StringHash, std::equal_to<>>;

    sqlite3 *m_raw;
    std::string m_separator;
    std::optional<SqliteRaw::Statement> m_insertReg, m_insertPack, m_insertOperator;
    std::string m_weightKg, m_minKg, m_maxKg, m_tareKg, m_key;
    TextSet m_packKeys, m_operatorCodes;
    std::vector<std::string> m_newPacks, m_newOperators;
};
