#pragma once

// A fresh database in a temporary data folder, and a pinned user format, for journal tests.

#include "TestSupport.h"
#include "db/Database.h"
#include "journal/JournalText.h"

#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTemporaryDir>
#include <QTest>
#include <QVariant>

struct JournalTestDb {
    QTemporaryDir dir;
    QString folder;
    QSqlDatabase db;

    JournalTestDb()
    {
        folder = dir.path() + QLatin1Char('/');
        Db::CreateDatabase(folder);
        db = Db::openMainConnection(folder);
    }
    ~JournalTestDb()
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
