/*
 * Reads a written .xlsx back for test assertions. The constructor copies the styles, first-sheet
 * and shared-strings parts out of the zip into memory, then parses them in an order where each
 * pass feeds the next. The styles pass builds index tables of number formats, fonts, fills, thick
 * borders and cell formats. The shared pass builds the string table. The sheet pass turns each
 * cell's s index and shared-string index into a CellLook through those tables. A part that is
 * missing leaves its tables empty, and ok only tells whether the sheet part was found.
 */
#pragma once

// Looks inside a written .xlsx: each cell's value and its resolved look (number format, fill,
// font, wrapping, alignment, thick edges), column widths, row heights and the selected cell.

#include <QFile>
#include <QHash>
#include <QMap>
#include <QString>
#include <QStringList>
#include <QXmlStreamReader>

#include <zip.h>

// The defaults describe an unstyled cell. cell() returns such a default, with exists false, for a
// reference the sheet does not hold.
struct CellLook {
    bool exists = false;
    QString type;  // t attribute: "", "s", "inlineStr", ...
    QString value; // <v> text or the inline string
    QString numFmt = QStringLiteral("General");
    QString fill; // "FFRRGGBB" or empty
    bool bold = false;
    double size = 11;
    bool wrap = false;
    QString hAlign, vAlign;
    QString edges; // thick sides among "LTRB"
};

class XlsxInspect
{
public:
    explicit XlsxInspect(const QString &path)
    {
        int error = 0;
        zip_t *zip = zip_open(QFile::encodeName(path).constData(), ZIP_RDONLY, &error);
        if (!zip)
            return;
        styles = entry(zip, "xl/styles.xml");
        sheet = entry(zip, "xl/worksheets/sheet1.xml");
        sharedStrings = entry(zip, "xl/sharedStrings.xml");
        zip_discard(zip);
        // When the zip cannot be opened, the constructor returns early, so ok stays false and
        // every map stays empty.
        ok = !sheet.isEmpty();
        // Styles must be parsed before the sheet because look() reads xfs. Shared strings must
        // come before the sheet because a <v> of type "s" indexes into them.
        parseStyles();
        parseShared();
        parseSheet();
    }

    bool ok = false;
    QByteArray styles, sheet, sharedStrings;
    QMap<int, double> widths;     // column (from 1) -> stored width
    QMap<int, double> heights;    // row -> height
    QMap<int, CellLook> rowLooks; // row -> the row's own format
    QHash<QString, CellLook> cells;
    QString selection;
    QString dimension;
    int frozenRows = 0; // rows kept in view above a frozen pane
    QString autoFilter; // the autofilter's range, "A4:M9"

    CellLook cell(const QString &ref) const { return cells.value(ref); }
    // The width as typed: the file adds the padding of the default font.
    double width(int col) const { return widths.value(col, -1) - 0.7109375; }

private:
    // One entry of cellXfs. Its position in xfs is the number a cell or row gives in its s
    // attribute.
    struct Xf {
        QString numFmt;
        int font = 0, fill = 0, border = 0;
        bool wrap = false;
        QString hAlign, vAlign;
    };
    struct Font {
        bool bold = false;
        double size = 11;
    };
    // Seeded with the built-in format ids this reader needs. numFmt elements from the file add ids
    // or replace these.
    QHash<int, QString> numFmts{{0, QStringLiteral("General")},
                                {1, QStringLiteral("0")},
                                {2, QStringLiteral("0.00")},
                                {49, QStringLiteral("@")}};
    QList<Font> fonts;
    QStringList fills;
    QStringList borders;
    QList<Xf> xfs;
    QStringList shared;

    // Reads a whole part into memory. A part missing from the zip gives an empty array, which
    // later parses as no elements.
    static QByteArray entry(zip_t *zip, const char *name)
    {
        zip_stat_t st;
        if (zip_stat(zip, name, 0, &st) != 0)
            return {};
        zip_file_t *f = zip_fopen(zip, name, 0);
        QByteArray data(int(st.size), Qt::Uninitialized);
        zip_fread(f, data.data(), st.size);
        zip_fclose(f);
        return data;
    }

    void parseStyles()
    {
        QXmlStreamReader xml(styles);
        // section names the collection element that is open, so child elements such as xf or b are
        // only counted inside it. It is cleared at that element's end tag.
        QString section;
        QString side;
        while (!xml.atEnd()) {
            xml.readNext();
            if (xml.isStartElement()) {
                const QString n = xml.name().toString();
                const auto a = xml.attributes();
                if (n == QLatin1String("numFmt"))
                    numFmts.insert(a.value(QLatin1String("numFmtId")).toInt(),
                                   a.value(QLatin1String("formatCode")).toString());
                else if (n == QLatin1String("fonts") || n == QLatin1String("fills") || n == QLatin1String("borders")
                         || n == QLatin1String("cellXfs") || n == QLatin1String("cellStyleXfs"))
                    section = n;
                else if (section == QLatin1String("fonts") && n == QLatin1String("font"))
                    fonts.append(Font());
                else if (section == QLatin1String("fonts") && n == QLatin1String("b"))
                    fonts.last().bold = true;
                else if (section == QLatin1String("fonts") && n == QLatin1String("sz"))
                    fonts.last().size = a.value(QLatin1String("val")).toDouble();
                else if (section == QLatin1String("fills") && n == QLatin1String("fill"))
                    fills.append(QString());
                else if (section == QLatin1String("fills") && n == QLatin1String("fgColor"))
                    fills.last() = a.value(QLatin1String("rgb")).toString();
                else if (section == QLatin1String("borders") && n == QLatin1String("border"))
                    borders.append(QString());
                else if (section == QLatin1String("borders")
                         && (n == QLatin1String("left") || n == QLatin1String("right") || n == QLatin1String("top")
                             || n == QLatin1String("bottom"))) {
                    // Only thick sides are recorded, as the upper-cased first letter: left gives
                    // L, right R, top T, bottom B. Any other style adds nothing.
                    if (a.value(QLatin1String("style")) == QLatin1String("thick"))
                        borders.last() += n.at(0).toUpper();
                } else if (section == QLatin1String("cellXfs") && n == QLatin1String("xf")) {
                    Xf xf;
                    // The format code is resolved here, so it depends on the numFmt elements
                    // having been read earlier in the file. An id that is not known becomes "?".
                    xf.numFmt = numFmts.value(a.value(QLatin1String("numFmtId")).toInt(), QStringLiteral("?"));
                    xf.font = a.value(QLatin1String("fontId")).toInt();
                    xf.fill = a.value(QLatin1String("fillId")).toInt();
                    xf.border = a.value(QLatin1String("borderId")).toInt();
                    xfs.append(xf);
                } else if (section == QLatin1String("cellXfs") && n == QLatin1String("alignment")) {
                    // Alignment belongs to the xf read most recently. wrap is true only for the
                    // exact text "1".
                    xfs.last().wrap = a.value(QLatin1String("wrapText")) == QLatin1String("1");
                    xfs.last().hAlign = a.value(QLatin1String("horizontal")).toString();
                    xfs.last().vAlign = a.value(QLatin1String("vertical")).toString();
                }
            } else if (xml.isEndElement()) {
                const QString n = xml.name().toString();
                if (n == section)
                    section.clear();
            }
        }
    }

    // Each si element starts one string. Every t inside it, including the runs of rich text, is
    // appended to that string.
    void parseShared()
    {
        QXmlStreamReader xml(sharedStrings);
        while (!xml.atEnd()) {
            xml.readNext();
            if (xml.isStartElement() && xml.name() == QLatin1String("si"))
                shared.append(QString());
            else if (xml.isStartElement() && xml.name() == QLatin1String("t"))
                shared.last() += xml.readElementText();
        }
    }

    // An s outside xfs gives the default look (General, 11 pt, not bold, no fill). A font index
    // out of range also falls back to a default Font.
    CellLook look(int s) const
    {
        CellLook l;
        if (s < 0 || s >= xfs.size())
            return l;
        const Xf &xf = xfs.at(s);
        l.numFmt = xf.numFmt;
        l.bold = fonts.value(xf.font).bold;
        l.size = fonts.value(xf.font).size;
        const QString fill = fills.value(xf.fill);
        l.fill = fill;
        l.wrap = xf.wrap;
        l.hAlign = xf.hAlign;
        l.vAlign = xf.vAlign;
        QString e = borders.value(xf.border);
        QString ordered;
        // The sides are put in LTRB order whatever order the file lists them in. With all four
        // sides thick, the file order left, right, top, bottom gives "LRTB", and this loop makes
        // it "LTRB".
        for (QChar c : QStringLiteral("LTRB")) {
            if (e.contains(c))
                ordered += c;
        }
        l.edges = ordered;
        return l;
    }

    void parseSheet()
    {
        QXmlStreamReader xml(sheet);
        QString ref;
        CellLook current;
        bool inIs = false;
        while (!xml.atEnd()) {
            xml.readNext();
            if (xml.isStartElement()) {
                const QString n = xml.name().toString();
                const auto a = xml.attributes();
                if (n == QLatin1String("col")) {
                    // One col element can cover a span of columns. min 2, max 4 and width 12.7
                    // store 12.7 for columns 2, 3 and 4.
                    for (int c = a.value(QLatin1String("min")).toInt(); c <= a.value(QLatin1String("max")).toInt(); ++c)
                        widths.insert(c, a.value(QLatin1String("width")).toDouble());
                } else if (n == QLatin1String("dimension")) {
                    dimension = a.value(QLatin1String("ref")).toString();
                } else if (n == QLatin1String("row")) {
                    const int r = a.value(QLatin1String("r")).toInt();
                    if (a.hasAttribute(QLatin1String("ht")))
                        heights.insert(r, a.value(QLatin1String("ht")).toDouble());
                    // A row's s is kept only in rowLooks. The cells of that row do not inherit it.
                    if (a.hasAttribute(QLatin1String("s")))
                        rowLooks.insert(r, look(a.value(QLatin1String("s")).toInt()));
                } else if (n == QLatin1String("c")) {
                    ref = a.value(QLatin1String("r")).toString();
                    // A cell with no s attribute reads as 0 and takes the first xf.
                    current = look(a.value(QLatin1String("s")).toInt());
                    current.exists = true;
                    current.type = a.value(QLatin1String("t")).toString();
                } else if (n == QLatin1String("v")) {
                    // For type "s", the text is an index into the shared table: "3" becomes
                    // shared[3], and an index outside the table gives an empty string.
                    current.value = xml.readElementText();
                    if (current.type == QLatin1String("s"))
                        current.value = shared.value(current.value.toInt());
                } else if (n == QLatin1String("is")) {
                    // inIs limits the t handling to inline strings, so t elements read elsewhere
                    // are not appended to a cell's value.
                    inIs = true;
                } else if (n == QLatin1String("t") && inIs) {
                    current.value += xml.readElementText();
                } else if (n == QLatin1String("selection")) {
                    selection = a.value(QLatin1String("activeCell")).toString();
                } else if (n == QLatin1String("pane") && a.value(QLatin1String("state")) == QLatin1String("frozen")) {
                    // ySplit of a frozen pane is the count of rows kept in view above it.
                    frozenRows = a.value(QLatin1String("ySplit")).toInt();
                } else if (n == QLatin1String("autoFilter")) {
                    autoFilter = a.value(QLatin1String("ref")).toString();
                }
            } else if (xml.isEndElement()) {
                // A cell is stored at its end tag, after its value has been read. A reference that
                // appears twice keeps the later cell.
                if (xml.name() == QLatin1String("c"))
                    cells.insert(ref, current);
                else if (xml.name() == QLatin1String("is"))
                    inIs = false;
            }
        }
        // With no selection element, or one without activeCell, A1 is reported as the selected
        // cell.
        if (selection.isEmpty())
            selection = QStringLiteral("A1");
    }
};
