/*
 * Writes registrations into reportTable and fills the goods and operator lists from them. It uses
 * three insert statements, prepared once after the three tables are emptied. Two text sets
 * remember which goods keys and operator codes already have a row, so each is inserted once. The
 * keys added since beginFile() let forgetFile() drop them again when a file's rows are rolled
 * back, so that a later file inserts them anew.
 */
#include "journal/JournalStore.h"

#include "journal/JournalText.h"

#include <QString>

#include <charconv>

using SqliteRaw::Statement;

namespace {
// A qint32 takes at most 11 characters, so the 16-byte buffer always fits. The view points into
// the caller's buffer and lives only as long as that buffer.
std::string_view decimalText(qint32 value, char (&buffer)[16])
{
    const auto end = std::to_chars(buffer, buffer + sizeof buffer, value).ptr;
    return std::string_view(buffer, size_t(end - buffer));
}
} // namespace

JournalStore::JournalStore(sqlite3 *db) : m_raw(db), m_separator(decimalSeparatorUtf8())
{
    SqliteRaw::exec(m_raw, "DELETE FROM reportTable");
    SqliteRaw::exec(m_raw, "DELETE FROM regsPackTable");
    SqliteRaw::exec(m_raw, "DELETE FROM regsOperatorTable");
    m_insertReg.emplace(m_raw,
                        "INSERT INTO reportTable (regId, number, datetime, scalesCode, taskNumber, taskQuantity, "
                        "packCode, packName, operatorCode, operatorName, weightGr, minGr, maxGr, tareGr, weightKg, "
                        "minKg, maxKg, tareKg) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14, "
                        "?15, ?16, ?17, ?18)");
    m_insertPack.emplace(m_raw, "INSERT INTO regsPackTable (isDefault, code, name, nameLowerCase, minGr, maxGr, tareGr) "
                                "VALUES (0, ?1, ?2, ?3, ?4, ?5, ?6)");
    m_insertOperator.emplace(m_raw, "INSERT INTO regsOperatorTable (code, name, pin) VALUES (?1, ?2, '0')");
}

void JournalStore::beginFile()
{
    m_newPacks.clear();
    m_newOperators.clear();
}

void JournalStore::forgetFile()
{
    for (const std::string &key : m_newPacks)
        m_packKeys.erase(key);
    for (const std::string &code : m_newOperators)
        m_operatorCodes.erase(code);
    beginFile();
}

bool JournalStore::store(const TRegistration &r)
{
    if (CheckRegistration(r) != 0)
        return false;
    // The kilogram texts go into member strings that are cleared and refilled for each row, so
    // their buffers are reused rather than built anew.
    m_weightKg.clear();
    appendGramsToKgText(m_weightKg, r.weightGr, m_separator);
    m_minKg.clear();
    appendGramsToKgText(m_minKg, r.minGr, m_separator);
    m_maxKg.clear();
    appendGramsToKgText(m_maxKg, r.maxGr, m_separator);
    m_tareKg.clear();
    appendGramsToKgText(m_tareKg, r.tareGr, m_separator);
    Statement &insert = *m_insertReg;
    insert.bind(1, qint64(r.regId));
    insert.bind(2, qint64(r.number));
    insert.bindStatic(3, r.date);
    insert.bindStatic(4, r.scalesCode);
    insert.bindStatic(5, r.taskNumber);
    insert.bind(6, qint64(r.taskQuantity));
    insert.bindStatic(7, r.packCode);
    insert.bindStatic(8, r.packName);
    insert.bindStatic(9, r.operatorCode);
    insert.bindStatic(10, r.operatorName);
    insert.bind(11, qint64(r.weightGr));
    insert.bind(12, qint64(r.minGr));
    insert.bind(13, qint64(r.maxGr));
    insert.bind(14, qint64(r.tareGr));
    insert.bindStatic(15, m_weightKg);
    insert.bindStatic(16, m_minKg);
    insert.bindStatic(17, m_maxKg);
    insert.bindStatic(18, m_tareKg);
    insert.run();

    // One goods row per code and limit pair (limits as decimal texts); the first met names it.
    char minBuffer[16], maxBuffer[16], tareBuffer[16];
    const std::string_view minText = decimalText(r.minGr, minBuffer);
    const std::string_view maxText = decimalText(r.maxGr, maxBuffer);
    // NUL bytes separate the code and the limits, so code A with limits 1 and 23 and code A with
    // limits 12 and 3 give different keys. Tare and name are not in the key, so a later
    // registration with another tare adds no row.
    m_key.assign(r.packCode);
    m_key += '\0';
    m_key += minText;
    m_key += '\0';
    m_key += maxText;
    if (m_packKeys.find(m_key) == m_packKeys.end()) {
        m_packKeys.insert(m_key);
        m_newPacks.push_back(m_key);
        Statement &pack = *m_insertPack;
        pack.bindStatic(1, r.packCode);
        pack.bindStatic(2, r.packName);
        pack.bind(3, QString::fromUtf8(r.packName.data(), qsizetype(r.packName.size())).toLower());
        pack.bindStatic(4, minText);
        pack.bindStatic(5, maxText);
        pack.bindStatic(6, decimalText(r.tareGr, tareBuffer));
        pack.run();
    }
    // One operator row per code (exact comparison); the first met names it.
    if (m_operatorCodes.find(std::string_view(r.operatorCode)) == m_operatorCodes.end()) {
        m_operatorCodes.insert(r.operatorCode);
        m_newOperators.push_back(r.operatorCode);
        Statement &op = *m_insertOperator;
        op.bindStatic(1, r.operatorCode);
        op.bindStatic(2, r.operatorName);
        op.run();
    }
    return true;
}
