/*
 * Reads each fixture workbook, in matching .xlsx and .xls pairs plus one .xls with formulas,
 * through SheetReader under the Russian locale. It prints the used range's size and the first
 * sheet row and column, then every cell as kind:text; it prints without comparing anything.
 */
#include "TestSupport.h"
#include "output/SheetReader.h"
#include "output/Spreadsheet.h"

#include <QtTest>

class TestSheetReader : public QObject
{
    Q_OBJECT
private slots:
    void dump()
    {
        Spreadsheet::setUserLocale(QLocale(QLocale::Russian, QLocale::Russia));
        for (const char *name : {"cell_types.xlsx", "cell_types.xls", "journal_valid.xlsx", "journal_valid.xls", "goods_offset.xlsx", "goods_offset.xls", "blank.xlsx", "blank.xls", "goods_formula.xls"}) {
            const SheetData data = SheetReader::readUsedRange(fixturePath(QStringLiteral("spreadsheets/") + QLatin1String(name)));
            qDebug() << name << data.rowCount() << data.columnCount() << data.firstSheetRow() << data.firstSheetColumn();
            for (int r = 1; r <= data.rowCount(); ++r) {
                QStringList line;
                for (int c = 1; c <= data.columnCount(); ++c)
                    line << QString::number(data.at(r, c).kind) + QLatin1Char(':') + data.text(r, c);
                qDebug().noquote() << line.join(QLatin1String(" | "));
            }
        }
    }
};

QTEST_GUILESS_MAIN(TestSheetReader)
#include "tst_SheetReader.moc"
