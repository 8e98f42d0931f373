#pragma once

// The program's database, made the program's way in a temporary data folder, as the main
// connection; and the user formats the journal tests pin.

#include "TestRows.h"
#include "TestSupport.h"
#include "db/Database.h"
#include "journal/JournalText.h"

#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTemporaryDir>
#include <QTest>
#include <QVariant>

struct TestDatabase {
    QTemporaryDir dir;
    QString folder;
    QSqlDatabase db;

    TestDatabase()
    {
        folder = dir.path() + QLatin1Char('/');
        Db::CreateDatabase(folder);
        db = Db::openMainConnection(folder);
    }
    ~TestDatabase()
    {
        db = QSqlDatabase();
        Db::closeMainConnection();
    }

    void exec(const QString &sql, const QVariantList &values = {})
    {
        QSqlQuery q(db);
        QVERIFY2(q.prepare(sql), qPrintable(q.lastError().text()));
        for (const QVariant &v : values)
            q.addBindValue(v);
        QVERIFY2(q.exec(), qPrintable(q.lastError().text()));
    }

    // Writes the rows in one transaction; fails the test when any cannot be written.
    void insert(std::initializer_list<TableRow> rows) { QVERIFY(insertRows(db, rows)); }
    void insert(const QList<TableRow> &rows) { QVERIFY(insertRows(db, rows)); }

    // The rows of a table in id order, the given columns as text, joined with '|'.
    QStringList rows(const QString &table, const QString &columns) { return tableRowTexts(db, table, columns); }
};

// Russian number and time format: comma, colon.
inline UserFormat russianFormat()
{
    return {QStringLiteral(","), QStringLiteral(":"), QStringLiteral("HH:mm:ss")};
}
inline UserFormat fullStopFormat()
{
    return {QStringLiteral("."), QStringLiteral(":"), QStringLiteral("HH:mm:ss")};
}
