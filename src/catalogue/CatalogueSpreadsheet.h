#pragma once

#include <QSqlDatabase>
#include <QString>
#include <QStringList>

#include <vector>

// The goods, operators and tasks catalogues to and from workbooks.
class Progress;

namespace CatalogueSpreadsheet {

enum class Catalogue { Goods, Operators, Tasks };

// Open dialog of the imports.
inline constexpr const char *kOpenFilter = "Файлы Excel (*.xls *.xlsx)";
inline constexpr const char *kDefaultSuffix = "xlsx";
QString openDialogTitle(Catalogue catalogue);

// A message to show with the error icon; empty when there is none.
struct Message {
    QString caption;
    QString text;
    bool isEmpty() const { return text.isEmpty(); }
};

// The message shown when the workbook layer cannot start (for the exports and the imports).
Message cannotStartMessage();

// One catalogue row as the page shows it, in the sheet's column order (goods: code, name, minGr,
// maxGr, tareGr; operators: code, name, pin; tasks: number, quantity, packCode, packName, minGr,
// maxGr, tareGr).
using Row = QStringList;

struct ExportResult {
    QString path;        // the written workbook
    bool opened = false; // false: nothing could open it (tell the user where it is)
    Message message;     // set when the workbook could not be written
};

// Writes the rows (those the page's view shows, in its order) into a new workbook and shows it.
ExportResult exportRows(Catalogue catalogue, const std::vector<Row> &rows);
// The whole catalogue in the order of id.
std::vector<Row> catalogueRows(const QSqlDatabase &db, Catalogue catalogue);

struct ImportResult {
    int stored = 0;       // rows the catalogue holds from the file
    bool changed = false; // the catalogue was replaced (false: it is exactly as before)
    Message message;
};

// Replaces the catalogue by the rows of the workbook at path. Every check runs and the rows are
// stored inside one transaction that is committed only when the load is complete: an import that
// stops with a message leaves the catalogue as it was. `progress`, when given, shows the wait for
// the .xls reader and offers to stop it.
ImportResult importFile(const QSqlDatabase &db, Catalogue catalogue, const QString &path, Progress *progress = nullptr);

// A text that is a decimal integer within the signed 32-bit range (a leading minus allowed).
bool isIntegerText(const QString &text);

} // namespace CatalogueSpreadsheet

// The six operations by their catalogue's name.
inline CatalogueSpreadsheet::ImportResult ImportGoodsSpreadsheet(const QSqlDatabase &db, const QString &path)
{
    return CatalogueSpreadsheet::importFile(db, CatalogueSpreadsheet::Catalogue::Goods, path);
}
inline CatalogueSpreadsheet::ImportResult ImportOperatorsSpreadsheet(const QSqlDatabase &db, const QString &path)
{
    return CatalogueSpreadsheet::importFile(db, CatalogueSpreadsheet::Catalogue::Operators, path);
}
inline CatalogueSpreadsheet::ImportResult ImportTasksSpreadsheet(const QSqlDatabase &db, const QString &path)
{
    return CatalogueSpreadsheet::importFile(db, CatalogueSpreadsheet::Catalogue::Tasks, path);
}
inline CatalogueSpreadsheet::ExportResult ExportGoodsSpreadsheet(const std::vector<CatalogueSpreadsheet::Row> &rows)
{
    return CatalogueSpreadsheet::exportRows(CatalogueSpreadsheet::Catalogue::Goods, rows);
}
inline CatalogueSpreadsheet::ExportResult ExportOperatorsSpreadsheet(const std::vector<CatalogueSpreadsheet::Row> &rows)
{
    return CatalogueSpreadsheet::exportRows(CatalogueSpreadsheet::Catalogue::Operators, rows);
}
inline CatalogueSpreadsheet::ExportResult ExportTasksSpreadsheet(const std::vector<CatalogueSpreadsheet::Row> &rows)
{
    return CatalogueSpreadsheet::exportRows(CatalogueSpreadsheet::Catalogue::Tasks, rows);
}
