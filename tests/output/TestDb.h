/*
 * Creates the schema with Db::CreateDatabase inside a QTemporaryDir, then opens that file on a
 * QSQLITE connection named by a fresh UUID. The destructor closes the connection and empties the
 * handle before removing it. Members are destroyed in reverse order, so m_dir goes last and
 * deletes the folder after the connection is gone.
 */
#pragma once

// A fresh database of the program's schema in a temporary folder, on a connection of its own.

#include "db/Database.h"

#include <QSqlDatabase>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTemporaryDir>
#include <QUuid>
#include <QVariant>

class TestDb
{
public:
    // A UUID gives every instance its own connection name, so several TestDb objects can be open
    // at once without clashing.
    TestDb() : m_name(QUuid::createUuid().toString())
    {
        // The folder is passed with a trailing separator, the same form folder() returns.
        Db::CreateDatabase(m_dir.path() + QLatin1Char('/'));
        m_db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), m_name);
        m_db.setDatabaseName(m_dir.path() + QLatin1Char('/') + QLatin1String(Db::kFileName));
        m_db.open();
    }
    ~TestDb()
    {
        m_db.close();
        // Dropping this copy of the handle means removeDatabase finds no connection still in use.
        m_db = QSqlDatabase();
        QSqlDatabase::removeDatabase(m_name);
    }
    QSqlDatabase db() const { return m_db; }
    QString folder() const { return m_dir.path() + QLatin1Char('/'); }

    // Values are bound by position in list order. The result is false if the statement fails.
    bool exec(const QString &sql, const QVariantList &values = {}) const
    {
        QSqlQuery q(m_db);
        q.prepare(sql);
        for (const QVariant &v : values)
            q.addBindValue(v);
        return q.exec();
    }
    // Each row holds every column of the result in order. A failing query yields an empty list.
    QList<QVariantList> rows(const QString &sql) const
    {
        QList<QVariantList> out;
        QSqlQuery q(m_db);
        q.exec(sql);
        while (q.next()) {
            QVariantList row;
            for (int i = 0; i < q.record().count(); ++i)
                row << q.value(i);
            out << row;
        }
        return out;
    }
    int count(const QString &table) const { return Db::countRows(m_db, table); }

private:
    QTemporaryDir m_dir;
    QString m_name;
    QSqlDatabase m_db;
};
