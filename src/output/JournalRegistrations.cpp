/*
 * Gives the import a sink that copies each Registration into one reused RegistrationText and
 * passes it to a JournalStore on the same SQLite connection, inside one transaction. begin must
 * come first, since store goes through the store that begin makes. finish commits only when
 * begin's transaction started. The destructor calls finish, so an import that stops early still
 * commits what it stored.
 */
#include "output/JournalRegistrations.h"

#include "base/Error.h"
#include "journal/JournalText.h"
#include "journal/JournalStore.h"
#include "db/SqliteRaw.h"

#include <QDateTime>
#include <optional>

namespace JournalRegistrations {

QString gramsToKgText(qint64 grams)
{
    return GramsToKgText(grams);
}

namespace {

std::string utf8(const QString &text)
{
    // toStdString gives the text as UTF-8 bytes.
    return text.toStdString();
}

// Stores through the journal's own store, inside one transaction.
class StoreSink : public Sink
{
public:
    explicit StoreSink(const QSqlDatabase &db) : m_db(db) {}

    void begin() override
    {
        m_store.emplace(SqliteRaw::handle(m_db));
        // transaction() returns false when no transaction could start, and finish then commits
        // nothing.
        m_inTransaction = m_db.transaction();
    }

    bool store(const Registration &r) override
    {
        m_text.regId = r.regId;
        m_text.number = r.number;
        m_text.date = utf8(r.date);
        m_text.scalesCode = utf8(r.scalesCode);
        m_text.taskNumber = utf8(r.taskNumber);
        m_text.taskQuantity = r.taskQuantity;
        m_text.packCode = utf8(r.packCode);
        m_text.packName = utf8(r.packName);
        m_text.operatorCode = utf8(r.operatorCode);
        m_text.operatorName = utf8(r.operatorName);
        m_text.weightGr = r.weightGr;
        m_text.minGr = r.minGr;
        m_text.maxGr = r.maxGr;
        m_text.tareGr = r.tareGr;
        return m_store->store(m_text);
    }

    void finish() override
    {
        if (m_inTransaction)
            m_db.commit();
        // Cleared so a second finish, such as the destructor's after an explicit call, commits
        // nothing.
        m_inTransaction = false;
    }

    ~StoreSink() override { finish(); }

private:
    QSqlDatabase m_db;
    std::optional<JournalStore> m_store;
    RegistrationText m_text;
    bool m_inTransaction = false;
};

} // namespace

std::unique_ptr<Sink> makeSink(const QSqlDatabase &db)
{
    return std::make_unique<StoreSink>(db);
}

} // namespace JournalRegistrations
