#pragma once

#include "catalogue/CatalogueCommon.h"

#include <QSqlDatabase>
#include <QSqlQuery>
#include <QString>
#include <QVariant>
#include <QStringList>

#include <optional>

// One row of the operators catalogue (operatorTable). Code and PIN are each unique.
struct OperatorRow {
    qint64 id = 0;
    QString code;
    QString name;
    QString pin;
};

namespace Operators {

inline constexpr int kLimit = 300;
inline QString limitCaption()
{
    return QStringLiteral("Достигнут лимит операторов в справочнике");
}
inline QString limitText()
{
    return QStringLiteral("Невозможно добавить в справочник более 300 операторов");
}

// A PIN is a credential: the grid shows a fixed mask that gives away neither digits nor length.
// An empty PIN shows as empty, so a missing PIN stays visible.
inline QString pinMask()
{
    return QStringLiteral("••••");
}
QString maskedPin(const QString &pin);

struct Validation {
    QStringList lines;
    bool ok() const { return lines.isEmpty(); }
};

bool OperatorCodeExists(const QSqlDatabase &db, const QString &code, qint64 id);
bool OperatorPinExists(const QSqlDatabase &db, const QString &pin, qint64 id);

// The editor's checks, in order; `editedId` is the edited row's id, 0 when adding.
Validation validate(const QSqlDatabase &db, const OperatorRow &input, qint64 editedId);

int count(const QSqlDatabase &db);
bool limitReached(const QSqlDatabase &db);

// Each write is recorded in the audit trail (old and new values for a change, never the PIN).
qint64 insert(const QSqlDatabase &db, const OperatorRow &op);
void update(const QSqlDatabase &db, const OperatorRow &op);
// The spreadsheet import's insert: the import is recorded once, as a whole.
qint64 insertImported(const QSqlDatabase &db, const OperatorRow &op);
std::optional<OperatorRow> read(const QSqlDatabase &db, qint64 id);
void remove(const QSqlDatabase &db, const QList<qint64> &ids);

// The grid's query: columns id, code, name, pin (the real PIN; the grid masks it).
QSqlQuery viewQuery(const QSqlDatabase &db, CatalogueSort sort);
QList<OperatorRow> rows(const QSqlDatabase &db, CatalogueSort sort = CatalogueSort::Stored);

inline QString deleteOneCaption()
{
    return QStringLiteral("Удаление оператора из списка");
}
inline QString deleteSeveralCaption()
{
    return QStringLiteral("Удаление операторов из списка");
}
// A missing (NULL) code shows as "0".
QString deleteOneQuestion(const QVariant &code, const QString &name);
QString deleteSeveralQuestion(int selected);

} // namespace Operators
