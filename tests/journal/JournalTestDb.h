#pragma once

// A fresh database in a temporary data folder, and a pinned user format, for journal tests.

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

    // Every row of a table in id order, every column but id as text, joined with '|'.
    QStringList rows(const QString &table, const QString &columns)
    {
        QStringList out;
        QSqlQuery q(db);
        if (!q.exec(QStringLiteral("SELECT %1 FROM %2 ORDER BY id").arg(columns, table)))
            qWarning() << q.lastError().text();
        while (q.next()) {
            QStringList cells;
            for (int i = 0; i < q.record().count(); ++i)
                cells << (q.value(i).isNull() ? QStringLiteral("<null>") : q.value(i).toString());
            out << cells.join(QLatin1Char('|'));
        }
        return out;
    }
};

// Russian number and time format: comma, colon.
inline UserFormat russianFormat() { return {QStringLiteral(","), QStringLiteral(":"), QStringLiteral("HH:mm:ss")}; }
inline UserFormat fullStopFormat() { return {QStringLiteral("."), QStringLiteral(":"), QStringLiteral("HH:mm:ss")}; }
