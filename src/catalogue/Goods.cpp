/*
 * Reads, validates, stores and deletes goods records in packTable, and records each editor write
 * in the audit trail. rowValues and fromQuery fix the column order. Every write sets isDefault to
 * 0 and stores a lower-case copy of the name, which viewQuery searches. insert and update write
 * audit events; insertImported writes none, and the import records one event for its file. update
 * and remove read the old rows first, so the audit can show what changed or went away.
 */
#include "catalogue/Goods.h"

#include "catalogue/CatalogueAudit.h"
#include "db/Statement.h"

#include <QVariant>

namespace Goods {

namespace {

// The column order here is the order in which fromQuery reads by index.
const QString kColumns = QStringLiteral("SELECT id, code, name, minGr, maxGr, tareGr FROM packTable");

// isDefault, code, name, nameLowerCase, minGr, maxGr, tareGr.
QVariantList rowValues(const GoodsRow &goods)
{
    // isDefault is always written as 0, and nameLowerCase is rebuilt from name on every insert and
    // update.
    return {0, goods.code, goods.name, Catalogue::lowerCaseName(goods.name), goods.minGr, goods.maxGr, goods.tareGr};
}

GoodsRow fromQuery(const QSqlQuery &query)
{
    GoodsRow goods;
    goods.id = query.value(0).toLongLong();
    goods.code = query.value(1).toString();
    goods.name = query.value(2).toString();
    goods.minGr = query.value(3).toString();
    goods.maxGr = query.value(4).toString();
    goods.tareGr = query.value(5).toString();
    return goods;
}

} // namespace

// editedId is excluded from the lookup, so the record being saved does not clash with itself.
bool GoodsCodeExists(const QSqlDatabase &db, const QString &code, qint64 id)
{
    return Catalogue::valueExistsElsewhere(db, "packTable", "code", code, id);
}

Validation validate(const QSqlDatabase &db, const GoodsRow &input, qint64 editedId)
{
    // result.goods starts as a copy of the input; the integer checks below set its empty weights
    // to "0", so result.goods, not input, holds the values the checks passed.
    Validation result{{}, input};
    QStringList &lines = result.lines;
    GoodsRow &goods = result.goods;
    if (goods.code.isEmpty())
        lines << QStringLiteral("- Код товара: параметр не может быть пустым.");
    else if (GoodsCodeExists(db, goods.code, editedId))
        lines << QStringLiteral("- Товар с таким кодом уже существует в базе. Введите другой код товара.");
    Catalogue::checkEditorInteger(QStringLiteral("Минимальный вес, г"), goods.minGr, lines);
    Catalogue::checkEditorInteger(QStringLiteral("Максимальный вес, г"), goods.maxGr, lines);
    // Compared only when no earlier line was added, so both weights are known integers: a minimum
    // of 500 and a maximum of 400 add the line. The tare is checked afterwards, so its line comes
    // after this one.
    if (lines.isEmpty() && goods.maxGr.toLongLong() < goods.minGr.toLongLong())
        lines << QStringLiteral("- Максимальный вес меньше минимального.");
    Catalogue::checkEditorInteger(QStringLiteral("Вес тары, г"), goods.tareGr, lines);
    return result;
}

int count(const QSqlDatabase &db)
{
    return Db::rowCount(db, QStringLiteral("packTable"));
}

bool limitReached(const QSqlDatabase &db)
{
    // True once the count reaches kLimit, and also when it is above it.
    return count(db) >= kLimit;
}

qint64 insertImported(const QSqlDatabase &db, const GoodsRow &goods)
{
    // Writes no audit event.
    return Db::insert(db,
                      QStringLiteral("INSERT INTO packTable (isDefault, code, name, nameLowerCase, minGr, maxGr, tareGr) "
                                     "VALUES (?, ?, ?, ?, ?, ?, ?)"),
                      rowValues(goods));
}

qint64 insert(const QSqlDatabase &db, const GoodsRow &goods)
{
    GoodsRow stored = goods;
    // The audit values carry the id the insert returned, not the id of the argument.
    stored.id = insertImported(db, goods);
    CatalogueAudit::created(QStringLiteral("goods"), CatalogueAudit::values(stored));
    return stored.id;
}

void update(const QSqlDatabase &db, const GoodsRow &goods)
{
    // The old values are read before the update. When the id is gone, the update matches no row
    // and no change is audited.
    const std::optional<GoodsRow> old = read(db, goods.id);
    Db::run(db,
            QStringLiteral("UPDATE packTable SET isDefault = ?, code = ?, name = ?, nameLowerCase = ?, "
                           "minGr = ?, maxGr = ?, tareGr = ? WHERE id = ?"),
            rowValues(goods) << goods.id);
    if (old)
        CatalogueAudit::changed(QStringLiteral("goods"), CatalogueAudit::values(*old), CatalogueAudit::values(goods));
}

QSqlQuery rowQuery(const QSqlDatabase &db, qint64 id)
{
    return Db::run(db, kColumns + QStringLiteral(" WHERE id = ?"), {id});
}

std::optional<GoodsRow> read(const QSqlDatabase &db, qint64 id)
{
    QSqlQuery query = rowQuery(db, id);
    // No row with this id gives an empty optional, not an error.
    if (!query.next())
        return std::nullopt;
    return fromQuery(query);
}

std::optional<qint64> firstIdOfSelection(const QSqlDatabase &db, const QString &code, const QString &name)
{
    // A null text would reach SQL as NULL, which equals nothing: the selector's empty code or name
    // is an empty text, and it matches an empty column.
    const auto text = [](const QString &t) { return t.isNull() ? QVariant(QStringLiteral("")) : QVariant(t); };
    // The name binds first and the code second, as the placeholders expect; when several rows
    // match, the lowest id wins.
    QSqlQuery query = Db::run(db,
                              QStringLiteral("SELECT id FROM packTable WHERE COALESCE(name, '') = ? "
                                             "AND COALESCE(code, '') = ? ORDER BY id LIMIT 1"),
                              {text(name), text(code)});
    if (!query.next())
        return std::nullopt;
    return query.value(0).toLongLong();
}

void remove(const QSqlDatabase &db, const QList<qint64> &ids)
{
    QList<QJsonObject> removed;
    // Ids with no row are left out of the audit list, but the delete still runs over all the ids.
    for (const qint64 id : ids)
        if (const std::optional<GoodsRow> row = read(db, id))
            removed << CatalogueAudit::values(*row);
    // The rows are read before this point because their values are gone afterwards.
    Catalogue::deleteRows(db, "packTable", ids);
    CatalogueAudit::deleted(QStringLiteral("goods"), removed);
}

QSqlQuery viewQuery(const QSqlDatabase &db, const GoodsView &view)
{
    QString sql = kColumns;
    // The search is lowered with the same locale rules as the stored nameLowerCase, so it matches
    // regardless of case as those rules define it.
    const QString needle = Catalogue::lowerCaseName(view.search);
    // instr() finds a plain substring: "%" and "_" in the search are ordinary characters.
    if (!needle.isEmpty())
        sql += QStringLiteral(" WHERE instr(nameLowerCase, ?) > 0");
    // The sort is applied after the optional filter, and it is applied with or without one.
    sql += Catalogue::orderBy(view.sort, "code", "name");
    QVariantList bound;
    if (!needle.isEmpty())
        bound.append(needle);
    return Db::run(db, sql, bound);
}

QList<GoodsRow> rows(const QSqlDatabase &db, const GoodsView &view)
{
    QSqlQuery query = viewQuery(db, view);
    QList<GoodsRow> list;
    while (query.next())
        list << fromQuery(query);
    return list;
}

QString deleteOneQuestion(const QString &code, const QString &name)
{
    return QStringLiteral("Удалить товар?\n\nКод: %1\nНаименование: %2").arg(code, name);
}

QString deleteSeveralQuestion(int selected)
{
    return QStringLiteral("Удалить выбранные %1 товаров?").arg(selected);
}

} // namespace Goods
