/*
 * Writes catalogue rows from the database as JSON payload files. A query's rows are read into
 * memory; each row becomes one object written by hand through PayloadText with fixed indentation
 * and CRLF line ends, and QSaveFile replaces the target only when everything was written. Goods go
 * into numbered packTable files of kGoodsPerPackTableFile objects each, after the old ones are
 * deleted. Tasks and operators go into one file each, and a single goods or task file holds one
 * object or an empty array. Weights pass through PayloadWholeNumber, so anything but a 32-bit
 * whole number is written as 0.
 */
#include "scales/PayloadFiles.h"

#include "base/Error.h"
#include "base/JsonEscape.h"
#include "base/UserFormat.h"
#include "catalogue/Goods.h"
#include "catalogue/Operators.h"
#include "catalogue/Tasks.h"

#include <QDir>
#include <QFile>
#include <QLocale>
#include <QSaveFile>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QVariant>

#include <limits>

namespace {

// One payload file being built in memory (at most 50 objects, a few kilobytes).
class PayloadText
{
public:
    explicit PayloadText(const char *arrayKey)
    {
        // Opens the object and its array; save closes both, so objects go in between and save
        // comes last.
        line(0, QStringLiteral("{"));
        line(2, QLatin1Char('"') + QLatin1String(arrayKey) + QStringLiteral("\": ["));
    }

    void line(int indent, const QString &text)
    {
        m_bytes.append(QByteArray(indent, ' '));
        m_bytes.append(text.toUtf8());
        m_bytes.append("\r\n", 2);
    }
    void number(const char *key, const QString &value, bool last = false)
    {
        // The value is written bare, exactly as the caller formatted it.
        line(6, QLatin1Char('"') + QLatin1String(key) + QStringLiteral("\": ") + value
                    + (last ? QString() : QStringLiteral(",")));
    }
    void string(const char *key, const QString &value, bool last = false)
    {
        // Escaped with JsonEscape and put between double quotes.
        line(6, QLatin1Char('"') + QLatin1String(key) + QStringLiteral("\": \"") + JsonEscape(value) + QLatin1Char('"')
                    + (last ? QString() : QStringLiteral(",")));
    }
    void openObject() { line(4, QStringLiteral("{")); }
    // A comma only when another object follows; the one before "]" has none.
    void closeObject(bool more) { line(4, more ? QStringLiteral("},") : QStringLiteral("}")); }

    // Closes the array and the object, then writes through QSaveFile. If the open, the full write
    // or the commit fails, the old file stays and VesotrekError is thrown with the native path and
    // the file's error text.
    void save(const QString &path)
    {
        line(2, QStringLiteral("]"));
        line(0, QStringLiteral("}"));
        QSaveFile file(path);
        if (!file.open(QIODevice::WriteOnly) || file.write(m_bytes) != m_bytes.size() || !file.commit())
            throw VesotrekError(QStringLiteral("Не удалось записать файл \"%1\": %2")
                                    .arg(QDir::toNativeSeparators(path), file.errorString()));
    }

private:
    QByteArray m_bytes;
};

// Removes only the first occurrence: with "," the text "1,500" gives "1500", while "1,500,0" gives
// "1500,0", which PayloadWholeNumber turns into 0. An empty separator leaves the text unchanged.
QString withoutFirst(QString text, const QString &separator)
{
    if (!separator.isEmpty()) {
        const qsizetype at = text.indexOf(separator);
        if (at >= 0)
            text.remove(at, separator.size());
    }
    return text;
}

// The rows of a query, each as its column values. Catalogues are small (at most a few hundred
// rows), and knowing the whole list tells each object whether another follows.
QList<QVariantList> readRows(QSqlQuery &query)
{
    QList<QVariantList> rows;
    // The column count is read once from the record and used for every row.
    const int columns = query.record().count();
    while (query.next()) {
        QVariantList values;
        values.reserve(columns);
        for (int c = 0; c < columns; ++c)
            values.append(query.value(c));
        rows.append(values);
    }
    return rows;
}

enum class WeightKeys { Catalogue, OneGoods };

// values: id, code, name, minGr, maxGr, tareGr.
void writeGoodsObject(PayloadText &out, const QVariantList &values, bool more, WeightKeys keys = WeightKeys::Catalogue,
                      const QString &decimalSeparator = {})
{
    // One goods file uses camelCase weight keys and drops the decimal separator from stored
    // weights; catalogue files use snake_case keys and the stored text as it is.
    const bool camel = keys == WeightKeys::OneGoods;
    auto weight = [&](int column) {
        const QString stored = values[column].toString();
        return PayloadWholeNumber(camel ? withoutFirst(stored, decimalSeparator) : stored);
    };
    out.openObject();
    out.number("id", values[0].toString());
    out.string("code", values[1].toString());
    out.string("name", values[2].toString());
    out.number(camel ? "minGr" : "min_gr", weight(3));
    out.number(camel ? "maxGr" : "max_gr", weight(4));
    // The last field carries no comma.
    out.number(camel ? "tareGr" : "tare_gr", weight(5), true);
    out.closeObject(more);
}

QString quantityText(const QVariant &value)
{
    bool ok = false;
    // Base-10, 64-bit: "12" gives 12, while "1.5" or an empty value gives "0".
    const qint64 number = value.toString().toLongLong(&ok, 10);
    return ok ? QString::number(number) : QStringLiteral("0");
}

// values: id, number, quantity, packCode, packName, minGr, maxGr, tareGr.
void writeTaskObject(PayloadText &out, const QVariantList &values, bool more)
{
    out.openObject();
    out.number("id", values[0].toString());
    out.string("number", values[1].toString());
    out.number("quantity", quantityText(values[2]));
    out.string("packCode", values[3].toString());
    out.string("packName", values[4].toString());
    // Task weights always take the stored text as it is, with no separator removal.
    out.number("min_gr", PayloadWholeNumber(values[5].toString()));
    out.number("max_gr", PayloadWholeNumber(values[6].toString()));
    out.number("tare_gr", PayloadWholeNumber(values[7].toString()), true);
    out.closeObject(more);
}

// values: id, code, name, pin.
void writeOperatorObject(PayloadText &out, const QVariantList &values, bool more)
{
    out.openObject();
    out.number("id", values[0].toString());
    out.string("code", values[1].toString());
    out.string("name", values[2].toString());
    // The pin is written as a string.
    out.string("pin", values[3].toString(), true);
    out.closeObject(more);
}

// One file holding every row of the query as an object of the array.
void writeTableFile(QSqlQuery query, const char *arrayName,
                    void (*writeObject)(PayloadText &, const QVariantList &, bool), const QString &path)
{
    // All rows are read first, so each writer knows whether another object follows.
    const QList<QVariantList> rows = readRows(query);
    PayloadText out(arrayName);
    for (qsizetype i = 0; i < rows.size(); ++i)
        writeObject(out, rows[i], i + 1 < rows.size());
    out.save(path);
}

} // namespace

QString PayloadWholeNumber(const QString &text)
{
    // Optional sign and ASCII digits only; anything else, or a value beyond 32 bits, counts as 0.
    qsizetype i = 0;
    bool negative = false;
    // One leading sign is accepted, "+" as well as "-".
    if (i < text.size() && (text[i] == u'-' || text[i] == u'+')) {
        negative = text[i] == u'-';
        ++i;
    }
    // Empty text or a sign alone gives "0".
    if (i == text.size())
        return QStringLiteral("0");
    qint64 value = 0;
    for (; i < text.size(); ++i) {
        const char16_t c = text[i].unicode();
        if (c < u'0' || c > u'9')
            return QStringLiteral("0");
        value = value * 10 + (c - u'0');
        // Checked after each digit, the value stays bounded and may reach 2^31 for the negative
        // minimum: "-2147483648" passes, "2147483648" fails the range check below.
        if (value > qint64(std::numeric_limits<qint32>::max()) + 1)
            return QStringLiteral("0");
    }
    if (negative)
        value = -value;
    if (value > std::numeric_limits<qint32>::max() || value < std::numeric_limits<qint32>::min())
        return QStringLiteral("0");
    // Formatting again normalizes: "+007" gives "7" and "-0" gives "0".
    return QString::number(value);
}

int WritePackTableFiles(const QSqlDatabase &db, const QString &dataFolder, CatalogueSort order)
{
    // Older files go first, so a shorter catalogue leaves no stale file behind; a file that cannot
    // be deleted is left where it is.
    QDir folder(dataFolder);
    // Matches every numbered file, hidden ones too; a failed removal is ignored.
    const QStringList old = folder.entryList({QStringLiteral("packTable*")}, QDir::Files | QDir::Hidden);
    for (const QString &name : old)
        QFile::remove(folder.filePath(name));

    // The grid's query without a search: the files list the rows as the user sees them.
    QSqlQuery query = Goods::viewQuery(db, GoodsView{QString(), order});
    const QList<QVariantList> rows = readRows(query);
    int files = 0;
    for (qsizetype first = 0; first < rows.size(); first += kGoodsPerPackTableFile) {
        // With 2K + 3 rows, where K is kGoodsPerPackTableFile, this gives two full files and a
        // third of 3 objects; no rows means no file and a return of 0.
        const qsizetype count = std::min<qsizetype>(kGoodsPerPackTableFile, rows.size() - first);
        PayloadText out("packTable");
        for (qsizetype i = 0; i < count; ++i)
            writeGoodsObject(out, rows[first + i], i + 1 < count);
        const int counter = files + 1;
        // Full files carry four digits; a shorter last file is numbered in plain decimal.
        const QString number = count == kGoodsPerPackTableFile
                                   ? QStringLiteral("%1").arg(counter, 4, 10, QLatin1Char('0'))
                                   : QString::number(counter);
        // The folder is joined by plain concatenation, so dataFolder must end with a separator.
        out.save(dataFolder + QStringLiteral("packTable") + number + QStringLiteral(".json"));
        ++files;
    }
    return files;
}

void WriteTaskTableFile(const QSqlDatabase &db, const QString &dataFolder)
{
    writeTableFile(Tasks::viewQuery(db), "taskTable", writeTaskObject, dataFolder + QStringLiteral("taskTable.json"));
}

void WriteOperatorTableFile(const QSqlDatabase &db, const QString &dataFolder, CatalogueSort order)
{
    writeTableFile(Operators::viewQuery(db, order), "operatorTable", writeOperatorObject,
                   dataFolder + QStringLiteral("operatorTable.json"));
}

bool WriteOneGoodsFile(const QSqlDatabase &db, const QString &dataFolder, qint64 id)
{
    // Uses the decimal separator of the user's number format.
    return WriteOneGoodsFile(db, dataFolder, id, userFormat().decimalSeparator);
}

bool WriteOneGoodsFile(const QSqlDatabase &db, const QString &dataFolder, qint64 id, const QString &decimalSeparator)
{
    QSqlQuery query = Goods::rowQuery(db, id);
    const QList<QVariantList> rows = readRows(query);
    PayloadText out("packTable");
    // Without a row the file is still written, holding an empty array, and false is returned.
    if (!rows.isEmpty())
        writeGoodsObject(out, rows.first(), false, WeightKeys::OneGoods, decimalSeparator);
    out.save(dataFolder + QStringLiteral("onegoods.json"));
    return !rows.isEmpty();
}

bool WriteOneTaskFile(const QSqlDatabase &db, const QString &dataFolder, qint64 id)
{
    QSqlQuery query = Tasks::rowQuery(db, id);
    const QList<QVariantList> rows = readRows(query);
    PayloadText out("taskTable");
    if (!rows.isEmpty())
        writeTaskObject(out, rows.first(), false);
    // As with goods, a missing task still leaves onetask.json with an empty array.
    out.save(dataFolder + QStringLiteral("onetask.json"));
    return !rows.isEmpty();
}
