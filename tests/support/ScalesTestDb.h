/*
 * Keeps one named SQLite connection to an in-memory database that holds only the scales register,
 * built from the program's own create statement. Tests write rows through addRow and read them
 * back through rows, row and count, all over that one connection, which lives exactly as long as
 * the object.
 */
#pragma once

#include "TestRows.h"
#include "db/Database.h"

#include <QSqlDatabase>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QString>
#include <QTest>
#include <QVariantMap>

// An in-memory database holding the register table, for tests of the scales network core.
class ScalesTestDb
{
public:
    explicit ScalesTestDb(const QString &name = QStringLiteral("scales-test")) : m_name(name)
    {
        // The connection is registered under m_name, which the destructor removes again.
        m_db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), m_name);
        m_db.setDatabaseName(QStringLiteral(":memory:"));
        if (!m_db.open())
            qFatal("cannot open the test database");
        // Of all the program's tables only "scales" is created, so a row aimed at any other table
        // fails to insert.
        for (const auto &table : Db::tables())
            if (QLatin1String(table.name) == QLatin1String("scales"))
                QSqlQuery(m_db).exec(QString::fromLatin1(table.createStatement));
    }
    ~ScalesTestDb()
    {
        m_db.close();
        // The handle is dropped before removeDatabase, which expects no copy of the connection to
        // be left in use.
        m_db = QSqlDatabase();
        QSqlDatabase::removeDatabase(m_name);
    }
    QSqlDatabase db() const { return m_db; }

    // Adds a row with the given columns; gives its id.
    int addRow(const QVariantMap &columns)
    {
        if (!insertRows(m_db, {TableRow{QStringLiteral("scales"), columns}}))
            qFatal("insert failed");
        // The new row's id is read back as the largest id in the table; -1 when the query yields
        // nothing.
        QSqlQuery q(QStringLiteral("SELECT MAX(id) FROM scales"), m_db);
        return q.next() ? q.value(0).toInt() : -1;
    }

    QList<QVariantMap> rows(const QString &connection) const
    {
        QSqlQuery q(m_db);
        // Rows come back in id order, each as a map from column name to value, so a test can
        // compare whole rows.
        q.prepare(QStringLiteral("SELECT * FROM scales WHERE connection = ? ORDER BY id"));
        q.addBindValue(connection);
        q.exec();
        QList<QVariantMap> list;
        while (q.next()) {
            QVariantMap row;
            const QSqlRecord rec = q.record();
            for (int i = 0; i < rec.count(); ++i)
                row.insert(rec.fieldName(i), rec.value(i));
            list << row;
        }
        return list;
    }
    QVariantMap row(const QString &connection) const
    {
        const auto list = rows(connection);
        // An empty map when no row has this connection.
        return list.isEmpty() ? QVariantMap() : list.first();
    }
    int count() const
    {
        QSqlQuery q(QStringLiteral("SELECT COUNT(*) FROM scales"), m_db);
        // -1 marks a failed query, apart from the 0 of an empty table.
        return q.next() ? q.value(0).toInt() : -1;
    }

private:
    QString m_name;
    QSqlDatabase m_db;
};
