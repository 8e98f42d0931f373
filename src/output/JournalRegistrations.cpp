#include "output/JournalRegistrations.h"

#include "app/Error.h"
#include "journal/JournalText.h"
#include "journal/Registration.h"

#include <QDateTime>
#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>

#include <cmath>

namespace JournalRegistrations {

QString gramsToKgText(qint64 grams)
{
    return GramsToKgText(grams);
}

namespace {

bool refused(const Registration &r)
{
    return CheckRegistration(r.weightGr, r.minGr, r.maxGr, r.date.toStdString()) != 0;
}

void run(QSqlQuery &query)
{
    if (!query.exec())
        throw VesotrekError(query.lastError().text());
}

class LocalSink : public Sink
{
public:
    explicit LocalSink(const QSqlDatabase &db)
        : m_db(db), m_insertJournal(db), m_countPack(db), m_insertPack(db), m_countOperator(db), m_insertOperator(db)
    {
    }

    void begin() override
    {
        for (const char *sql : {"DELETE FROM reportTable", "DELETE FROM regsPackTable", "DELETE FROM regsOperatorTable"}) {
            QSqlQuery query(m_db);
            if (!query.exec(QString::fromLatin1(sql)))
                throw VesotrekError(query.lastError().text());
        }
        m_inTransaction = m_db.transaction();
        m_insertJournal.prepare(QStringLiteral(
            "INSERT INTO reportTable (regId, number, datetime, scalesCode, taskNumber, taskQuantity, packCode, packName, "
            "operatorCode, operatorName, weightGr, minGr, maxGr, tareGr, weightKg, minKg, maxKg, tareKg) "
            "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"));
        m_countPack.prepare(QStringLiteral("SELECT COUNT(*) FROM regsPackTable WHERE code = ? AND minGr = ? AND maxGr = ?"));
        m_insertPack.prepare(QStringLiteral(
            "INSERT INTO regsPackTable (isDefault, code, name, nameLowerCase, minGr, maxGr, tareGr) VALUES (0, ?, ?, ?, ?, ?, ?)"));
        m_countOperator.prepare(QStringLiteral("SELECT COUNT(*) FROM regsOperatorTable WHERE code = ?"));
        m_insertOperator.prepare(QStringLiteral("INSERT INTO regsOperatorTable (code, name, pin) VALUES (?, ?, '0')"));
    }

    bool store(const Registration &r) override
    {
        if (refused(r))
            return false;
        const QVariantList values{r.regId, r.number, r.date, r.scalesCode, r.taskNumber, r.taskQuantity, r.packCode,
                                  r.packName, r.operatorCode, r.operatorName, r.weightGr, r.minGr, r.maxGr, r.tareGr,
                                  gramsToKgText(r.weightGr), gramsToKgText(r.minGr), gramsToKgText(r.maxGr),
                                  gramsToKgText(r.tareGr)};
        for (int i = 0; i < values.size(); ++i)
            m_insertJournal.bindValue(i, values.at(i));
        run(m_insertJournal);

        m_countPack.bindValue(0, r.packCode);
        m_countPack.bindValue(1, QString::number(r.minGr));
        m_countPack.bindValue(2, QString::number(r.maxGr));
        run(m_countPack);
        const bool packKnown = m_countPack.next() && m_countPack.value(0).toInt() > 0;
        m_countPack.finish();
        if (!packKnown) {
            m_insertPack.bindValue(0, r.packCode);
            m_insertPack.bindValue(1, r.packName);
            m_insertPack.bindValue(2, r.packName.toLower());
            m_insertPack.bindValue(3, QString::number(r.minGr));
            m_insertPack.bindValue(4, QString::number(r.maxGr));
            m_insertPack.bindValue(5, QString::number(r.tareGr));
            run(m_insertPack);
        }

        m_countOperator.bindValue(0, r.operatorCode);
        run(m_countOperator);
        const bool operatorKnown = m_countOperator.next() && m_countOperator.value(0).toInt() > 0;
        m_countOperator.finish();
        if (!operatorKnown) {
            m_insertOperator.bindValue(0, r.operatorCode);
            m_insertOperator.bindValue(1, r.operatorName);
            run(m_insertOperator);
        }
        return true;
    }

    void finish() override
    {
        if (m_inTransaction)
            m_db.commit();
        m_inTransaction = false;
    }

    ~LocalSink() override { finish(); }

private:
    QSqlDatabase m_db;
    QSqlQuery m_insertJournal, m_countPack, m_insertPack, m_countOperator, m_insertOperator;
    bool m_inTransaction = false;
};

} // namespace

std::unique_ptr<Sink> makeSink(const QSqlDatabase &db)
{
    return std::make_unique<LocalSink>(db);
}

} // namespace JournalRegistrations
