#pragma once

#include "catalogue/CatalogueCommon.h"

#include <QSqlDatabase>
#include <QSqlQuery>
#include <QString>
#include <QStringList>

#include <optional>

// One row of the goods catalogue (packTable). Weights are whole grams kept as digit texts.
struct GoodsRow {
    qint64 id = 0;
    QString code;
    QString name;
    QString minGr;
    QString maxGr;
    QString tareGr;
};

// What the goods grid shows: the rows whose lower-case name contains the lower-cased search text
// (all rows for an empty text), in the given order.
struct GoodsView {
    QString search;
    CatalogueSort sort = CatalogueSort::Stored;
};

namespace Goods {

inline constexpr int kLimit = 500;
inline QString limitCaption()
{
    return QStringLiteral("Достигнут лимит товаров в справочнике");
}
inline QString limitText()
{
    return QStringLiteral("Невозможно добавить в справочник более 500 товаров");
}

// Result of checking the editor's input: the problem lines in order, and the weight texts as
// they go back into the edits (an empty edit becomes "0").
struct Validation {
    QStringList lines;
    GoodsRow goods; // the input with the weights put back
    bool ok() const { return lines.isEmpty(); }
};

// True when a row other than `id` has exactly this code; a database error counts as false.
bool GoodsCodeExists(const QSqlDatabase &db, const QString &code, qint64 id);

// The editor's checks, in order; `editedId` is the edited row's id, 0 when adding.
Validation validate(const QSqlDatabase &db, const GoodsRow &input, qint64 editedId);

int count(const QSqlDatabase &db);
bool limitReached(const QSqlDatabase &db);

// Store a row as the editor does: isDefault 0, nameLowerCase from the name. Throw VesotrekError
// with the database's message on failure. insert returns the new id.
// Each write is recorded in the audit trail (old and new values for a change).
qint64 insert(const QSqlDatabase &db, const GoodsRow &goods);
void update(const QSqlDatabase &db, const GoodsRow &goods);
// The spreadsheet import's insert: the import is recorded once, as a whole.
qint64 insertImported(const QSqlDatabase &db, const GoodsRow &goods);
std::optional<GoodsRow> read(const QSqlDatabase &db, qint64 id);
// The row with this id as read() reads it (columns id, code, name, minGr, maxGr, tareGr), for
// writers that take the stored values as they are.
QSqlQuery rowQuery(const QSqlDatabase &db, qint64 id);
// The first row (by id) whose code and name are the selector's (a missing column counts as empty).
std::optional<qint64> firstIdOfSelection(const QSqlDatabase &db, const QString &code, const QString &name);
void remove(const QSqlDatabase &db, const QList<qint64> &ids);

// The grid's query: columns id, code, name, minGr, maxGr, tareGr; the search is bound.
QSqlQuery viewQuery(const QSqlDatabase &db, const GoodsView &view);
QList<GoodsRow> rows(const QSqlDatabase &db, const GoodsView &view = {});

// The delete questions.
inline QString deleteCaption()
{
    return QStringLiteral("Удаление товаров из списка");
}
QString deleteOneQuestion(const QString &code, const QString &name);
QString deleteSeveralQuestion(int selected);

} // namespace Goods
