/*
 * Writes catalogue rows into a new workbook with a formatted header row, and replaces a catalogue
 * with the rows of a workbook's used range. An import reads the whole sheet first, opens a
 * transaction, empties the table, runs a check pass over the rows, then a load pass that stores
 * them through each catalogue's own insert and duplicate lookups. It commits and writes one audit
 * event only when both passes finish; any stop rolls everything back. The column layouts here fix
 * the cell positions that Importer reads and that catalogueRows produces.
 */
#include "catalogue/CatalogueSpreadsheet.h"
#include "catalogue/CatalogueAudit.h"

#include "catalogue/Goods.h"
#include "catalogue/Operators.h"
#include "catalogue/Tasks.h"
#include "db/Statement.h"
#include "sheet/SheetReader.h"
#include "sheet/Spreadsheet.h"
#include "sheet/WorkbookWriter.h"

#include <QRegularExpression>
#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>

namespace CatalogueSpreadsheet {

namespace {

// One sheet column: its header text, whether its cells take the integer format, and its width.
struct Column {
    const char *header;
    bool integerFormat; // number format "0"
    double width;
};

const std::vector<Column> &layout(Catalogue catalogue)
{
    // The three layouts list their columns in sheet order; they must match the Row order built by
    // catalogueRows and the column numbers that Importer::check and load read.
    static const std::vector<Column> goods{{"Код", true, 10},
                                           {"Наименование", false, 30},
                                           {"Мин. вес, г", true, 10},
                                           {"Макс. вес, г", true, 10},
                                           {"Вес тары, г", true, 10}};
    static const std::vector<Column> operators{{"Код", true, 10}, {"ФИО оператора", false, 30}, {"PIN-код", true, 10}};
    static const std::vector<Column> tasks{{"Номер задания", true, 10}, {"Кол-во упаковок", true, 10},
                                           {"Код товара", true, 10},    {"Наименование товара", false, 30},
                                           {"Мин. вес, г", true, 10},   {"Макс. вес, г", true, 10},
                                           {"Вес тары, г", true, 10}};
    switch (catalogue) {
    case Catalogue::Goods:
        return goods;
    case Catalogue::Operators:
        return operators;
    case Catalogue::Tasks:
        break;
    }
    // Tasks leaves the switch and takes the layout returned after it.
    return tasks;
}

const char *baseName(Catalogue catalogue)
{
    switch (catalogue) {
    case Catalogue::Goods:
        return "Товары";
    case Catalogue::Operators:
        return "Операторы";
    case Catalogue::Tasks:
        break;
    }
    return "Задания";
}

// A text that reads the same as a number: written as a number so the "0" format shows it; any
// other text (a code with leading zeros, a letter) stays text and keeps its characters.
bool isPlainNumber(const QString &text)
{
    // Up to 15 digits after an optional minus, with no leading zeros: "42" and "-7" become
    // numbers, while "007" and "1e3" stay text. Fifteen digits stay exact in a double. "-0" is
    // refused because the number would show as "0".
    static const QRegularExpression plain(QStringLiteral("^-?(0|[1-9][0-9]{0,14})$"));
    return plain.match(text).hasMatch() && text != QLatin1String("-0");
}

// Longest name stored from an import; a longer name is cut to this length, not refused.
constexpr int kNameLength = 64;
// Longest code or task number the check pass accepts in the first column, and the longest goods
// code of a task.
constexpr int kCodeLength = 16;

QString nameCut(const QString &name)
{
    return name.left(kNameLength);
}

// Every import and export failure here uses this plain caption.
Message error(const QString &text)
{
    return {QStringLiteral("Ошибка"), text};
}

} // namespace

QString openDialogTitle(Catalogue catalogue)
{
    switch (catalogue) {
    case Catalogue::Goods:
        return QStringLiteral("Открыть файл товаров");
    case Catalogue::Operators:
        return QStringLiteral("Открыть файл операторов");
    case Catalogue::Tasks:
        break;
    }
    return QStringLiteral("Открыть файл заданий");
}

Message cannotStartMessage()
{
    return {QStringLiteral("Ошибка экспорта данных в Excel"),
            QStringLiteral(
                "На этом компьютере не установлен Microsoft Excel.\nУстановите Microsoft Excel и попробуйте снова.")};
}

bool isIntegerText(const QString &text)
{
    // The pattern refuses blanks, fractions and any sign other than a leading minus; toInt then
    // refuses values outside the 32-bit range, so "2147483648" fails while "-2147483648" passes.
    static const QRegularExpression digits(QStringLiteral("^-?[0-9]+$"));
    if (!digits.match(text).hasMatch())
        return false;
    bool ok = false;
    text.toInt(&ok);
    return ok;
}

std::vector<Row> catalogueRows(const QSqlDatabase &db, Catalogue catalogue)
{
    std::vector<Row> rows;
    // Each catalogue's fields are copied as text in its sheet column order.
    switch (catalogue) {
    case Catalogue::Goods:
        for (const GoodsRow &g : Goods::rows(db))
            rows.push_back({g.code, g.name, g.minGr, g.maxGr, g.tareGr});
        break;
    case Catalogue::Operators:
        for (const OperatorRow &o : Operators::rows(db))
            rows.push_back({o.code, o.name, o.pin});
        break;
    case Catalogue::Tasks:
        for (const TaskRow &t : Tasks::rows(db))
            rows.push_back({t.number, t.quantity, t.packCode, t.packName, t.minGr, t.maxGr, t.tareGr});
        break;
    }
    return rows;
}

ExportResult exportRows(Catalogue catalogue, const std::vector<Row> &rows)
{
    ExportResult result;
    // The path is set before anything is written, so the caller gets it back even when writing
    // fails.
    result.path = Spreadsheet::scratchWorkbookPath(QString::fromUtf8(baseName(catalogue)));
    const std::vector<Column> &columns = layout(catalogue);
    const int count = int(columns.size());
    try {
        WorkbookWriter sheet(result.path, QString::fromUtf8(baseName(catalogue)), WorkbookWriter::Mode::InMemory);
        for (int c = 0; c < count; ++c)
            sheet.setColumn(c + 1, columns[size_t(c)].width, columns[size_t(c)].integerFormat ? "0" : nullptr);
        const SheetRange header{1, 1, 1, count};
        sheet.fill(header, Spreadsheet::kGreen);
        sheet.bold(header);
        sheet.wrap(header);
        sheet.align(header, WorkbookWriter::VAlign::Top);
        // The table spans the header and every data row: 3 rows give sheet rows 1 to 4; with no
        // rows it is the header alone.
        sheet.setTable(SheetRange{1, 1, 1 + int(rows.size()), count});
        for (int c = 0; c < count; ++c)
            sheet.write(1, c + 1, QString::fromUtf8(columns[size_t(c)].header));
        // An empty export still puts a waiting note in the first cell under the header.
        if (rows.empty())
            sheet.write(2, 1, QStringLiteral("Пожалуйста, подождите..."));
        else
            sheet.wrap(SheetRange{2, 1, int(rows.size()) + 1, 1});
        int r = 2;
        for (const Row &row : rows) {
            for (int c = 0; c < count; ++c) {
                const QString text = row.value(c);
                // Integer columns get a number only when isPlainNumber holds, so a code such as
                // "007" keeps its zeros as text.
                if (columns[size_t(c)].integerFormat && isPlainNumber(text))
                    sheet.write(r, c + 1, text.toDouble());
                else
                    sheet.write(r, c + 1, text);
            }
            ++r;
        }
        // r is one past the last data row here, so the selection lands on the first free row.
        sheet.select(r, 1);
        sheet.close();
    } catch (const SpreadsheetError &) {
        result.message = cannotStartMessage();
        return result;
    } catch (const VesotrekError &e) {
        result.message = error(e.text());
        return result;
    }
    // The workbook is opened only after the writer is closed; when it cannot be opened, the path
    // stays set for the caller to report.
    result.opened = Spreadsheet::showWorkbook(result.path);
    return result;
}

namespace {

// Checks and loads the rows of one sheet for one catalogue. It keeps a reference to the sheet, so
// it must not outlive the SheetData it was built on. Cells count from 1, and row 1 is the header.
class Importer
{
public:
    Importer(const QSqlDatabase &db, Catalogue catalogue, const SheetData &sheet)
        : m_db(db), m_catalogue(catalogue), m_sheet(sheet)
    {
    }

    // Empty row: none of the range's cells has a text.
    bool isEmptyRow(int r) const
    {
        // Columns come from the sheet's whole range, so a row counts as empty only when every cell
        // in it is blank.
        for (int c = 1; c <= m_sheet.columnCount(); ++c) {
            if (!m_sheet.text(r, c).isEmpty())
                return false;
        }
        return true;
    }

    QString cell(int r, int c) const { return m_sheet.text(r, c); }

    // Returns the first problem of row r, going through the columns in order, or an empty message.
    // Only presence, length and integer form are tested here; duplicates are found by load against
    // the rows already stored.
    Message check(int r) const
    {
        const QString at = QString::number(r);
        // Tests the three columns from first onwards: minimum, maximum and tare weight. Goods
        // start at column 3 and tasks at column 5.
        auto weights = [&](int first) -> Message {
            if (!isIntegerText(cell(r, first)))
                return error(QStringLiteral("Указан некорректный минимальный вес товара в строке ") + at
                             + QLatin1Char('.'));
            if (!isIntegerText(cell(r, first + 1)))
                return error(QStringLiteral("Указан некорректный ммаксимальный вес товара в строке ") + at
                             + QLatin1Char('.'));
            if (!isIntegerText(cell(r, first + 2)))
                return error(QStringLiteral("Указан некорректный вес тары в строке ") + at + QLatin1Char('.'));
            return {};
        };
        const QString first = cell(r, 1);
        switch (m_catalogue) {
        case Catalogue::Goods:
            // Length is tested before emptiness: a 17-character code fails, a 16-character one
            // passes.
            if (first.size() > kCodeLength)
                return error(QStringLiteral("Длина кода товара в строке ") + at
                             + QStringLiteral(" превышает 16 символов."));
            if (first.isEmpty())
                return error(QStringLiteral("Отсутствует код товара в строке ") + at + QLatin1Char('.'));
            return weights(3);
        case Catalogue::Operators:
            if (first.size() > kCodeLength)
                return error(QStringLiteral("Длина кода оператора в строке ") + at
                             + QStringLiteral(" превышает 16 символов."));
            if (first.isEmpty())
                return error(QStringLiteral("Отсутсвует код оператора в строке ") + at + QLatin1Char('.'));
            // Column 3 holds the PIN, and it must be an integer text.
            if (!isIntegerText(cell(r, 3)))
                return error(QStringLiteral("Указан некорректный PIN-код оператора в строке ") + at + QLatin1Char('.'));
            return {};
        case Catalogue::Tasks: {
            if (first.size() > kCodeLength)
                return error(QStringLiteral("Длина номера задания в строке ") + at
                             + QStringLiteral(" превышает 16 символов."));
            if (first.isEmpty())
                return error(QStringLiteral("Отсутствует номер задания в строке ") + at + QLatin1Char('.'));
            if (!isIntegerText(cell(r, 2)))
                return error(QStringLiteral("Указано некорректное кол-во единиц в строке ") + at + QLatin1Char('.'));
            // A task's goods code is only tested for presence and length, not looked up in the
            // goods catalogue.
            const QString goods = cell(r, 3);
            if (goods.size() > kCodeLength)
                return error(QStringLiteral("Длина кода товара в строке ") + at
                             + QStringLiteral(" превышает 16 символов."));
            if (goods.isEmpty())
                return error(QStringLiteral("Отсутствует код товара в строке ") + at + QLatin1Char('.'));
            return weights(5);
        }
        }
        // Reached only by a catalogue value outside the enum.
        return {};
    }

    // Stores row i through the catalogue's own checks and statements (id 0: a row of this file
    // already stored counts as a duplicate); returns a message when the load has to stop there.
    Message load(int i) const
    {
        const QString at = QString::number(i);
        const QString first = cell(i, 1);
        switch (m_catalogue) {
        case Catalogue::Goods:
            // The table was emptied at the start of the import, so a match here can only be an
            // earlier row of the same file.
            if (Goods::GoodsCodeExists(m_db, first, 0))
                return error(
                    QStringLiteral("Обнаружены повторяющиеся коды товаров: строка ") + at + QStringLiteral(", код: ")
                    + first + QStringLiteral(". Коды у разных товаров не должны совпадать. Операция загрузки прервана."));
            // Weights go in as the sheet's texts, which the check pass found to be integer texts;
            // the name is cut to 64 characters.
            Goods::insertImported(m_db, {0, first, nameCut(cell(i, 2)), cell(i, 3), cell(i, 4), cell(i, 5)});
            return {};
        case Catalogue::Operators: {
            if (Operators::OperatorCodeExists(m_db, first, 0))
                return error(
                    QStringLiteral("Обнаружены повторяющиеся коды операторов: строка ") + at + QStringLiteral(", код: ")
                    + first
                    + QStringLiteral(". Коды у разных операторов не должны совпадать. Операция загрузки прервана."));
            const QString pin = cell(i, 3);
            // PINs must be unique too; the code is tested first, so a row that repeats both
            // reports the code.
            if (Operators::OperatorPinExists(m_db, pin, 0))
                return error(
                    QStringLiteral("Обнаружены повторяющиеся pin-коды операторов: строка ") + at
                    + QStringLiteral(", PIN-код: ") + pin
                    + QStringLiteral(". Pin-коды у разных операторов не должны совпадать. Операция загрузки прервана."));
            Operators::insertImported(m_db, {0, first, nameCut(cell(i, 2)), pin});
            return {};
        }
        case Catalogue::Tasks:
            if (Tasks::TaskNumberExists(m_db, first, 0))
                return error(
                    QStringLiteral("Обнаружены повторяющиеся номера заданий: строка ") + at + QStringLiteral(", код: ")
                    + first
                    + QStringLiteral(". Номера заданий в списке не должны совпадать. Операция загрузки прервана."));
            // The check pass made the quantity a 32-bit integer text; the task stores its value.
            Tasks::insertImported(m_db, {0, first, cell(i, 2), cell(i, 3), nameCut(cell(i, 4)), cell(i, 5), cell(i, 6),
                                         cell(i, 7)});
            return {};
        }
        return {};
    }

    // The first row that the limit refuses, and its message; 0 when there is no limit.
    int limitRow() const
    {
        switch (m_catalogue) {
        case Catalogue::Goods:
            // Data starts at row 2, so with a limit of 3, rows 2 to 4 load and row 5 stops the
            // import.
            return Goods::kLimit + 2;
        case Catalogue::Operators:
            return Operators::kLimit + 2;
        case Catalogue::Tasks:
            break;
        }
        return 0;
    }
    Message limitMessage() const
    {
        // Used only when limitRow is nonzero, which it never is for tasks, so the fallback serves
        // operators.
        if (m_catalogue == Catalogue::Goods)
            return {Goods::limitCaption(), Goods::limitText()};
        return {Operators::limitCaption(), Operators::limitText()};
    }

private:
    QSqlDatabase m_db;
    Catalogue m_catalogue;
    // A reference into the caller's sheet; nothing here copies the data.
    const SheetData &m_sheet;
};

// The catalogue names the audit trail records.
QString catalogueName(Catalogue catalogue)
{
    switch (catalogue) {
    case Catalogue::Goods:
        return QStringLiteral("goods");
    case Catalogue::Operators:
        return QStringLiteral("operators");
    case Catalogue::Tasks:
        break;
    }
    return QStringLiteral("tasks");
}

// The table emptied at the start of an import; its name is pasted into the SQL, so it comes only
// from here.
const char *tableOf(Catalogue catalogue)
{
    switch (catalogue) {
    case Catalogue::Goods:
        return "packTable";
    case Catalogue::Operators:
        return "operatorTable";
    case Catalogue::Tasks:
        break;
    }
    return "taskTable";
}

} // namespace

ImportResult importFile(const QSqlDatabase &db, Catalogue catalogue, const QString &path, Progress *progress)
{
    ImportResult result;
    SheetData sheet;
    try {
        // The whole used range is read before the database is touched, so a file that cannot be
        // read changes nothing.
        sheet = SheetReader::readUsedRange(path, progress);
    } catch (const SpreadsheetError &e) {
        result.message = {e.caption(), e.text()};
        return result;
    }

    // A copy of the handle shares its connection, so the transaction covers every statement the
    // catalogue functions run through the importer.
    QSqlDatabase conn = db;
    if (!conn.transaction()) {
        result.message = error(conn.lastError().text());
        return result;
    }
    // Rolls back the emptying and every row inserted so far, resets the count and gives back the
    // result to return; every stop after the transaction opens goes through it.
    auto abandon = [&](const Message &message) {
        conn.rollback();
        result.stored = 0;
        result.changed = false;
        result.message = message;
        return result;
    };

    try {
        QSqlQuery empty(conn);
        // The catalogue is emptied first, inside the transaction, so a rollback restores it.
        Db::exec(empty, QStringLiteral("DELETE FROM ") + QLatin1String(tableOf(catalogue)));

        const Importer importer(conn, catalogue, sheet);
        const int rows = sheet.rowCount();
        // Row 1 is the header. A sheet with nothing below it stores no rows, yet it still commits
        // and leaves the catalogue empty.
        if (rows >= 2) {
            // The check pass covers every row before anything is inserted, so a bad row anywhere
            // stops the import before any row is stored. It ends at the first empty row, and the
            // load pass ends there too.
            for (int r = 2; r <= rows; ++r) {
                if (importer.isEmptyRow(r))
                    break;
                const Message problem = importer.check(r);
                if (!problem.isEmpty())
                    return abandon(problem);
            }
            const int limit = importer.limitRow();
            for (int i = 2; i <= rows; ++i) {
                // The limit stops the load at the refused row, before that row is stored.
                if (limit > 0 && i >= limit)
                    return abandon(importer.limitMessage());
                if (importer.isEmptyRow(i))
                    break;
                const Message problem = importer.load(i);
                if (!problem.isEmpty())
                    return abandon(problem);
                // Counts only rows actually inserted.
                ++result.stored;
            }
        }
    } catch (const VesotrekError &e) {
        // A database failure from the emptying, the lookups or the inserts rolls everything back
        // and shows its text.
        return abandon(error(e.text()));
    }
    // A failed commit is rolled back too, so changed stays false.
    if (!conn.commit())
        return abandon(error(conn.lastError().text()));
    result.changed = true;
    // The audit event is written only after the commit, with the number of rows stored.
    CatalogueAudit::imported(catalogueName(catalogue), path, result.stored);
    return result;
}

} // namespace CatalogueSpreadsheet
