#pragma once

#include <QList>
#include <QSqlDatabase>
#include <QString>
#include <QStringList>

// State of a catalogue editor panel: a new row is appended on save, or the row that was current
// when the editor opened is changed.
enum class EditorMode { Add, Edit };

// Order of a catalogue grid: the stored order (by id) or ascending by code or by name, comparing
// texts by character code ("10" before "9").
enum class CatalogueSort { Stored, Code, Name };

namespace Catalogue {

// The orders the goods and operators grids show now; their pages keep them up to date. An upload
// writes those catalogues in them, so a scale lists the rows as the user sees them. Without a
// window (the command-line tool) both stay the stored order.
struct ShownOrders {
    CatalogueSort goods = CatalogueSort::Stored;
    CatalogueSort operators = CatalogueSort::Stored;
};
ShownOrders &shownOrders();

// The ORDER BY clause of a sort (column names from the program).
QString orderBy(CatalogueSort sort, const char *codeColumn, const char *nameColumn);

// The box shown when an editor's input has problems: every problem line at once.
inline QString inputErrorCaption()
{
    return QStringLiteral("Ошибка ввода данных");
}
QString inputErrorText(const QStringList &lines);

// A weight, quantity or other whole number typed into an editor: a decimal integer in the range
// 0 ... 2147483647, digits only (no sign, no blanks). The value is written to *value when given.
bool isEditorInteger(const QString &text, qint64 *value = nullptr);

// An integer edit's check: an empty text becomes "0"; a text that is no editor integer adds the
// line "- <label>: <text>".
void checkEditorInteger(const QString &label, QString &text, QStringList &lines);

// An empty edit counts as "0"; anything else is kept as typed.
inline QString zeroIfEmpty(const QString &text)
{
    return text.isEmpty() ? QStringLiteral("0") : text;
}

// The lower-case form kept for the goods search (the user's locale rules).
QString lowerCaseName(const QString &name);

// Counts rows matching "column = value AND id <> id" with the value bound; any database error
// counts as no duplicate. Table and column come from the program, never from input.
bool valueExistsElsewhere(const QSqlDatabase &db, const char *table, const char *column, const QString &value, qint64 id);

// Deletes the rows with these ids in one statement.
void deleteRows(const QSqlDatabase &db, const char *table, const QList<qint64> &ids);

} // namespace Catalogue
