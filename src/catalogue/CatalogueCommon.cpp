/*
 * Helpers the goods, operators and tasks editors share: the sort clause of a grid, the text of an
 * input error box, the check of typed whole numbers, the lower-case search form, a duplicate
 * lookup and a chunked delete. The two database helpers paste table and column names into the SQL
 * text and bind only the values. checkEditorInteger builds on zeroIfEmpty and isEditorInteger, and
 * the editors collect its lines for inputErrorText.
 */
#include "catalogue/CatalogueCommon.h"

#include "base/Error.h"
#include "db/Statement.h"

#include <QLocale>

namespace Catalogue {

// One ShownOrders for the whole process, built on the first call; every caller reads and writes
// this same object.
ShownOrders &shownOrders()
{
    static ShownOrders orders;
    return orders;
}

QString orderBy(CatalogueSort sort, const char *codeColumn, const char *nameColumn)
{
    // BINARY collation on the text form compares by character code: "10" before "9".
    switch (sort) {
    case CatalogueSort::Code:
        // The id comes second, so rows with equal codes keep their stored order among themselves.
        return QStringLiteral(" ORDER BY CAST(%1 AS TEXT), id").arg(QLatin1String(codeColumn));
    case CatalogueSort::Name:
        return QStringLiteral(" ORDER BY CAST(%1 AS TEXT), id").arg(QLatin1String(nameColumn));
    // Stored leaves the switch and falls through to the plain id order below.
    case CatalogueSort::Stored:
        break;
    }
    return QStringLiteral(" ORDER BY id");
}

QString inputErrorText(const QStringList &lines)
{
    // Every problem line ends with a newline, so the closing sentence starts on a line of its own:
    // lines "- A" and "- B" give the heading, "- A", "- B", then the closing request.
    QString text = QStringLiteral("Данные введены неверно:\n");
    for (const QString &line : lines)
        text += line + QLatin1Char('\n');
    text += QStringLiteral("Исправьте ошибки и повторите сохранение данных.");
    return text;
}

bool isEditorInteger(const QString &text, qint64 *value)
{
    // Leading zeros are accepted, so "007" gives 7; the 64-character cap keeps long runs of zeros
    // from being scanned.
    if (text.isEmpty() || text.size() > 64)
        return false;
    qint64 result = 0;
    for (const QChar ch : text) {
        if (ch < QLatin1Char('0') || ch > QLatin1Char('9'))
            return false;
        result = result * 10 + (ch.unicode() - '0');
        // Tested after every digit, so result never passes ten digits and cannot overflow qint64:
        // "2147483648" is refused on its last digit, while "2147483647" passes.
        if (result > 2147483647)
            return false;
    }
    // value is left untouched when the text is refused.
    if (value)
        *value = result;
    return true;
}

void checkEditorInteger(const QString &label, QString &text, QStringList &lines)
{
    // The text is rewritten in place, so the caller's field holds "0" afterwards, and the error
    // line shows the text in that form.
    text = zeroIfEmpty(text);
    if (!isEditorInteger(text))
        lines << QStringLiteral("- %1: %2").arg(label, text);
}

QString lowerCaseName(const QString &name)
{
    return QLocale().toLower(name);
}

bool valueExistsElsewhere(const QSqlDatabase &db, const char *table, const char *column, const QString &value, qint64 id)
{
    // The editors check before they store: a database that cannot answer lets the store itself
    // report the failure, so here it counts as no duplicate.
    try {
        // The id excludes the record being saved, so saving it unchanged is no clash; an id that
        // no row has makes every row holding the value count.
        return Db::scalar(db,
                          QStringLiteral("SELECT COUNT(*) FROM %1 WHERE %2 = ? AND id <> ?")
                              .arg(QLatin1String(table), QLatin1String(column)),
                          {value, id})
               != 0;
    } catch (const VesotrekError &) {
        return false;
    }
}

void deleteRows(const QSqlDatabase &db, const char *table, const QList<qint64> &ids)
{
    // SQLite limits the number of bound values per statement; chunks stay well below it.
    constexpr qsizetype kChunk = 500;
    // At most 500 ids per statement: 1200 ids run three statements of 500, 500 and 200, and an
    // empty list runs none. Each chunk runs by itself, so a failure partway through leaves the
    // earlier chunks deleted unless the caller holds a transaction.
    for (qsizetype start = 0; start < ids.size(); start += kChunk) {
        const qsizetype count = std::min(kChunk, ids.size() - start);
        QStringList marks;
        for (qsizetype i = 0; i < count; ++i)
            marks << QStringLiteral("?");
        QVariantList bound;
        for (qsizetype i = 0; i < count; ++i)
            bound.append(ids.at(start + i));
        Db::run(db,
                QStringLiteral("DELETE FROM %1 WHERE id IN (%2)").arg(QLatin1String(table), marks.join(QLatin1Char(','))),
                bound);
    }
}

} // namespace Catalogue
