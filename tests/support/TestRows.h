#pragma once

#include <QSqlDatabase>
#include <QString>
#include <QVariantMap>

#include <initializer_list>

// Rows of the program's tables for tests. Each builder starts from what a real scale or catalogue
// holds, so a test names only the values it is about:
//     insertRows(db, {Registration{.scalesCode = "101", .number = 7, .weightGr = 480}.row()});
// The values are always bound, never spliced into the statement.
struct TableRow {
    QString table;
    QVariantMap columns;

    TableRow &set(const QString &column, const QVariant &value)
    {
        columns.insert(column, value);
        return *this;
    }
};

// A registration as the journal import leaves it; the kilogram texts follow the grams.
struct Registration {
    QString scalesCode = QStringLiteral("100");
    int number = 1;
    QString datetime = QStringLiteral("05.03.2024 10:00:00");
    QString packCode = QStringLiteral("1000");
    QString packName = QStringLiteral("Сахар-песок фасованный 1");
    int weightGr = 505;
    int minGr = 490;
    int maxGr = 510;
    int tareGr = 5;
    QString operatorCode = QStringLiteral("7");
    QString operatorName = QStringLiteral("Иванова Мария Петровна");
    QString taskNumber = QStringLiteral("T1");
    int taskQuantity = 10;
    int regId = -1; // the number unless given

    TableRow row() const;
};

// A row of the scales register, as the scales page writes one for a scale that is in use.
struct RegisteredScale {
    QString connection = QStringLiteral("127.0.0.1:1");
    QString name = QStringLiteral("Линия фасовки №1");
    QString scalesCode = QStringLiteral("100");
    int used = 1;
    int usedForRegs = 1;
    QString isOnline = QStringLiteral("Не в сети");
    QString activeGoods = QStringLiteral("<Все>");

    TableRow row() const;
};

// A goods record of a catalogue ("packTable", or "regsPackTable" for the journal's own copy).
struct GoodsRecord {
    QString code = QStringLiteral("1000");
    QString name = QStringLiteral("Сахар-песок фасованный 1");
    QString minGr = QStringLiteral("490");
    QString maxGr = QStringLiteral("510");
    QString tareGr = QStringLiteral("5");
    int isDefault = 0;
    QString table = QStringLiteral("packTable");

    TableRow row() const;
};

// An operator of a catalogue ("operatorTable", or "regsOperatorTable").
struct OperatorRecord {
    QString code = QStringLiteral("7");
    QString name = QStringLiteral("Иванова Мария Петровна");
    QString pin = QStringLiteral("0");
    QString table = QStringLiteral("operatorTable");

    TableRow row() const;
};

// A task of the tasks catalogue.
struct TaskRecord {
    QString number = QStringLiteral("T1");
    int quantity = 10;
    QString packCode = QStringLiteral("1000");
    QString packName = QStringLiteral("Сахар-песок фасованный 1");
    QString minGr = QStringLiteral("490");
    QString maxGr = QStringLiteral("510");
    QString tareGr = QStringLiteral("5");

    TableRow row() const;
};

// Writes the rows in one transaction; false (with the database's message logged) when any fails,
// in which case none is kept.
[[nodiscard]] bool insertRows(QSqlDatabase db, std::initializer_list<TableRow> rows);
[[nodiscard]] bool insertRows(QSqlDatabase db, const QList<TableRow> &rows);
