#include "TestSupport.h"
#include "base/Progress.h"
#include "base/UserFormat.h"
#include "sheet/SheetReader.h"
#include "sheet/Spreadsheet.h"
#include "sheet/WorkbookWriter.h"
#include "sheet/XlsFormulaCells.h"
#include "sheet/XlsReader.h"

#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

namespace {

QString fixture(const QString &name)
{
    return fixturePath(QStringLiteral("spreadsheets/") + name);
}

// The value column of cell_types, by its label in column A.
QHash<QString, SheetCell> cellTypes(const QString &file)
{
    const SheetData data = SheetReader::readUsedRange(fixture(file));
    QHash<QString, SheetCell> byLabel;
    for (int r = 2; r <= data.rowCount(); ++r)
        byLabel.insert(data.text(r, 1), data.at(r, 2));
    return byLabel;
}

} // namespace

class TestSheetReader : public QObject
{
    Q_OBJECT
private slots:
    void init() { setUserLocale(QLocale(QLocale::Russian, QLocale::Russia)); }
    void cleanupTestCase() { resetUserFormat(); }

    void cellKinds_data()
    {
        QTest::addColumn<QString>("file");
        QTest::newRow("xlsx") << QStringLiteral("cell_types.xlsx");
        QTest::newRow("xls") << QStringLiteral("cell_types.xls");
    }
    void cellKinds()
    {
        QFETCH(QString, file);
        const auto cells = cellTypes(file);
        auto expect = [&](const char *label, SheetCell::Kind kind, const QString &text) {
            const SheetCell cell = cells.value(QString::fromUtf8(label));
            QVERIFY2(cell.kind == kind, label);
            QCOMPARE(cell.displayText(), text);
        };
        expect("текст", SheetCell::Text, QStringLiteral("Привет, мир"));
        expect("текст из цифр с нулём впереди", SheetCell::Text, QStringLiteral("0012"));
        expect("текст с пробелом в конце", SheetCell::Text, QStringLiteral("Код весов "));
        expect("текст с пробелами вокруг и внутри", SheetCell::Text, QStringLiteral("  два  пробела  "));
        expect("текст в две строки", SheetCell::Text, QStringLiteral("строка 1\nстрока 2"));
        expect("знаки & < > \" '", SheetCell::Text, QStringLiteral("A&B <тег> \"кавычки\" 'апостроф'"));
        expect("целое", SheetCell::Number, QStringLiteral("42"));
        expect("отрицательное", SheetCell::Number, QStringLiteral("-5"));
        expect("дробное", SheetCell::Number, QStringLiteral("12,5"));
        expect("дробное в формате 0.000", SheetCell::Number, QStringLiteral("0,4996"));
        expect("13 цифр", SheetCell::Number, QStringLiteral("4601234567890"));
        expect("дата", SheetCell::Date, QStringLiteral("2024-03-01"));
        // Saved as 15 digits that fall short of the second in the .xlsx: rounded, not cut.
        expect("дата и время", SheetCell::Date, QStringLiteral("2024-03-01 08:00:05"));
        expect("полночь", SheetCell::Date, QStringLiteral("2024-03-02"));
        expect("пусто", SheetCell::Empty, QString());
        expect("последняя строка", SheetCell::Text, QStringLiteral("конец"));
        expect("ИСТИНА", SheetCell::Boolean, QStringLiteral("True"));
        expect("ЛОЖЬ", SheetCell::Boolean, QStringLiteral("False"));
        // Formulas give their saved result.
        expect("формула, число", SheetCell::Number, QStringLiteral("50"));
        expect("формула, текст", SheetCell::Text, QStringLiteral("ABCD"));
    }

    void longTimeFollowsTheLocale()
    {
        setUserLocale(QLocale(QLocale::English, QLocale::UnitedStates));
        const auto cells = cellTypes(QStringLiteral("cell_types.xlsx"));
        QCOMPARE(cells.value(QStringLiteral("дробное")).displayText(), QStringLiteral("12.5"));
        QCOMPARE(cells.value(QStringLiteral("дата и время")).displayText(), QStringLiteral("2024-03-01 8:00:05 AM"));
    }

    void usedRangeStartsAtItsFirstCell_data()
    {
        QTest::addColumn<QString>("file");
        QTest::newRow("xlsx") << QStringLiteral("goods_offset.xlsx");
        QTest::newRow("xls") << QStringLiteral("goods_offset.xls");
    }
    void usedRangeStartsAtItsFirstCell()
    {
        QFETCH(QString, file);
        const SheetData data = SheetReader::readUsedRange(fixture(file));
        QCOMPARE(data.firstSheetRow(), 3);
        QCOMPARE(data.firstSheetColumn(), 2);
        QCOMPARE(data.rowCount(), 6);
        QCOMPARE(data.columnCount(), 5);
        QCOMPARE(data.text(1, 1), QStringLiteral("Код"));
        QCOMPARE(data.text(3, 1), QStringLiteral("0802"));
        QCOMPARE(data.text(6, 4), QStringLiteral("2050"));
    }

    void blankSheet_data()
    {
        QTest::addColumn<QString>("file");
        QTest::newRow("xlsx") << QStringLiteral("blank.xlsx");
        QTest::newRow("xls") << QStringLiteral("blank.xls");
    }
    void blankSheet()
    {
        QFETCH(QString, file);
        const SheetData data = SheetReader::readUsedRange(fixture(file));
        QCOMPARE(data.rowCount(), 0);
        QCOMPARE(data.columnCount(), 0);
        int rows = 0;
        SheetReader::readRows(fixture(file), [&](int, int, const std::vector<SheetCell> &) { return ++rows, true; });
        QCOMPARE(rows, 0);
    }

    void unreadable_data()
    {
        QTest::addColumn<QString>("file");
        for (const char *name : {"bad.xlsx", "bad.xls", "truncated.xlsx", "truncated.xls", "missing.xlsx"})
            QTest::newRow(name) << QString::fromLatin1(name);
    }
    void unreadable()
    {
        QFETCH(QString, file);
        const QString path = fixture(file);
        try {
            SheetReader::readUsedRange(path);
            QFAIL("read");
        } catch (const SpreadsheetError &e) {
            QCOMPARE(e.text(), SheetReader::cannotReadText(path));
        }
        QVERIFY_THROWS_EXCEPTION(SpreadsheetError,
                                 SheetReader::readRows(path,
                                                       [](int, int, const std::vector<SheetCell> &) { return true; }));
    }

    // Workbooks of our own writer in both modes (shared strings in memory, inline strings when
    // streamed) read back cell for cell; the streamed row reader gives the empty rows in between.
    void ownWorkbooks_data()
    {
        QTest::addColumn<bool>("streaming");
        QTest::newRow("in memory") << false;
        QTest::newRow("streaming") << true;
    }
    void ownWorkbooks()
    {
        QFETCH(bool, streaming);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("own.xlsx"));
        {
            WorkbookWriter w(path, QStringLiteral("Лист"),
                             streaming ? WorkbookWriter::Mode::Streaming : WorkbookWriter::Mode::InMemory);
            w.setColumn(2, 12, "dd.mm.yyyy hh:mm:ss");
            w.setColumn(3, 12, "0.000");
            w.fill(SheetRange::parse(QStringLiteral("A2:D2")), Spreadsheet::kSilver);
            w.write(2, 1, QStringLiteral("0012 & <x>"));
            w.write(2, 2, Spreadsheet::dateTimeToSerial(QDateTime(QDate(2024, 3, 1), QTime(8, 0, 47), Qt::UTC)));
            w.write(2, 3, 0.4996);
            w.write(5, 1, QStringLiteral("Конец документа"));
            w.write(5, 3, -12.0);
            w.close();
        }
        const SheetData data = SheetReader::readUsedRange(path);
        QCOMPARE(data.firstSheetRow(), 2);
        QCOMPARE(data.rowCount(), 4);
        QCOMPARE(data.columnCount(), 4); // D2 holds only a fill, and counts
        QCOMPARE(data.at(1, 1).kind, SheetCell::Text);
        QCOMPARE(data.text(1, 1), QStringLiteral("0012 & <x>"));
        QCOMPARE(data.at(1, 2).kind, SheetCell::Date);
        QCOMPARE(data.text(1, 2), QStringLiteral("2024-03-01 08:00:47"));
        QCOMPARE(data.text(1, 3), QStringLiteral("0,4996"));
        QCOMPARE(data.at(1, 4).kind, SheetCell::Empty);
        QCOMPARE(data.text(4, 3), QStringLiteral("-12"));

        QStringList seen;
        SheetReader::readRows(path, [&](int row, int count, const std::vector<SheetCell> &cells) {
            seen << QStringLiteral("%1/%2:%3").arg(row).arg(count).arg(cells.at(0).displayText());
            return true;
        });
        QCOMPARE(seen, (QStringList{QStringLiteral("1/4:0012 & <x>"), QStringLiteral("2/4:"), QStringLiteral("3/4:"),
                                    QStringLiteral("4/4:Конец документа")}));
    }

    // A helper that crashes, hits a limit, hangs, floods or sends a broken stream: the file is
    // reported as damaged, and the program reads the next workbook as before.
    void xlsHelperFailureIsDamagedFile_data()
    {
        QTest::addColumn<QByteArray>("mode");
        for (const char *mode : {"crash", "abort", "hang", "spin", "memory", "flood", "garbage", "cut", "exit"})
            QTest::newRow(mode) << QByteArray(mode);
    }
    void xlsHelperFailureIsDamagedFile()
    {
        QFETCH(QByteArray, mode);
#if defined(__SANITIZE_ADDRESS__) || (defined(__has_feature) && __has_feature(address_sanitizer))
        if (mode == "memory")
            QSKIP("a sanitizer build runs the helper without a memory limit");
#endif
        const XlsReader::Limits saved = XlsReader::limits();
        XlsReader::Limits limits;
        limits.wallMs = 3000;
        limits.cpuSeconds = 1;
        limits.memoryBytes = qint64(512) << 20;
        limits.outputBytes = qint64(4) << 20;
        XlsReader::setLimits(limits);
        XlsReader::setHelperPath(QStringLiteral(VESOTREK_FAKE_XLS_READER_PATH));
        qputenv("FAKE_XLS_MODE", mode);
        const QString path = fixture(QStringLiteral("goods_valid.xls"));
        QString text;
        try {
            SheetReader::readUsedRange(path);
        } catch (const SpreadsheetError &e) {
            text = e.text();
        }
        qunsetenv("FAKE_XLS_MODE");
        XlsReader::setHelperPath(QStringLiteral(VESOTREK_XLS_READER_PATH));
        XlsReader::setLimits(saved);
        QCOMPARE(text, SheetReader::cannotReadText(path));
        QCOMPARE(SheetReader::readUsedRange(path).text(2, 2),
                 SheetReader::readUsedRange(fixture(QStringLiteral("goods_valid.xlsx"))).text(2, 2));
    }

    // The wait for the .xls reader runs this thread's event loop: the window's timers fire while a
    // hanging reader works, and "Прервать" ends the wait long before the wall limit.
    void xlsWaitKeepsTheEventLoopAndCanBeStopped()
    {
        struct UserStops : SilentProgress {
            int ticks = 0;
            bool offered = false;
            void offerCancel() override { offered = true; }
            bool cancelRequested() const override { return ticks >= 5; }
        } progress;
        QTimer timer;
        timer.setInterval(10);
        connect(&timer, &QTimer::timeout, this, [&] { ++progress.ticks; });
        timer.start();
        XlsReader::setHelperPath(QStringLiteral(VESOTREK_FAKE_XLS_READER_PATH));
        qputenv("FAKE_XLS_MODE", "hang");
        const QString path = fixture(QStringLiteral("goods_valid.xls"));
        QString text;
        try {
            SheetReader::readUsedRange(path, &progress);
        } catch (const SpreadsheetError &e) {
            text = e.text();
        }
        qunsetenv("FAKE_XLS_MODE");
        XlsReader::setHelperPath(QStringLiteral(VESOTREK_XLS_READER_PATH));
        QVERIFY(progress.offered);
        QVERIFY(progress.ticks >= 5);
        QCOMPARE(text, QStringLiteral("Чтение файла \"%1\" прервано.").arg(path));
    }

    // The helper's cells are what the program reads, whatever the row reader makes of them.
    void xlsCellsComeFromTheHelper()
    {
        XlsReader::setHelperPath(QStringLiteral(VESOTREK_FAKE_XLS_READER_PATH));
        qputenv("FAKE_XLS_MODE", "good");
        const SheetData data = SheetReader::readUsedRange(fixture(QStringLiteral("goods_valid.xls")));
        qunsetenv("FAKE_XLS_MODE");
        XlsReader::setHelperPath(QStringLiteral(VESOTREK_XLS_READER_PATH));
        QCOMPARE(data.firstSheetRow(), 2);
        QCOMPARE(data.firstSheetColumn(), 3);
        QCOMPARE(data.text(1, 1), QStringLiteral("из помощника"));
    }

    void xlsWithoutHelper()
    {
        XlsReader::setHelperPath(QStringLiteral("/nonexistent/vesotrek-xls-reader"));
        QVERIFY_THROWS_EXCEPTION(SpreadsheetError,
                                 SheetReader::readUsedRange(fixture(QStringLiteral("goods_valid.xls"))));
        XlsReader::setHelperPath(QStringLiteral(VESOTREK_XLS_READER_PATH));
    }

    // A FORMAT record cut inside its text header (flags: rich text and extension) gives no
    // characters; the formula cells are read as before.
    void shortFormatRecord()
    {
        const QHash<qint64, SheetCell> cells = XlsFormulaCells::read(fixture(QStringLiteral("format_short_text.xls")));
        QCOMPARE(cells.value(2 * 65536 + 3).displayText(), QStringLiteral("50"));
    }

    // An allocation-table list that loops on itself: the chains are followed once, and the
    // workbook reads as the one it was made from.
    void sectorLoop()
    {
        QElapsedTimer timer;
        timer.start();
        const QHash<qint64, SheetCell> cells = XlsFormulaCells::read(fixture(QStringLiteral("sector_loop.xls")));
        // A hang guard with a wide margin: the loop used to cost seconds and 650 MB.
        QVERIFY2(timer.elapsed() < 2000, qPrintable(QString::number(timer.elapsed())));
        QCOMPARE(cells.value(2 * 65536 + 3).displayText(), QStringLiteral("50"));
        const SheetData data = SheetReader::readUsedRange(fixture(QStringLiteral("sector_loop.xls")));
        QCOMPARE(data.text(3, 4), QStringLiteral("50"));
    }

    // A sheet declaring A1:E2000000000 gives the rows it holds, not two thousand million.
    void declaredRangeOnlyBoundsRows()
    {
        int rows = 0, lastCount = 0;
        QString lastCode;
        SheetReader::readRows(fixture(QStringLiteral("huge_dimension.xlsx")),
                              [&](int row, int count, const std::vector<SheetCell> &cells) {
                                  rows = row;
                                  lastCount = count;
                                  lastCode = cells.at(0).displayText();
                                  return row < 1000;
                              });
        const SheetData whole = SheetReader::readUsedRange(fixture(QStringLiteral("goods_valid.xlsx")));
        QCOMPARE(rows, whole.rowCount());
        QCOMPARE(lastCode, whole.text(whole.rowCount(), 1));
        QVERIFY(lastCount <= 1048576);
    }

    // A sheet declaring the whole sheet A1:XFD1048576 with a cell in each far corner: the work
    // follows the two cells, not sixteen thousand columns for each of a million rows.
    void wideDimensionFollowsTheCellsPresent()
    {
        const QString path = fixture(QStringLiteral("wide_dimension.xlsx"));
        const BoundedRun run = runBounded(
            [&] {
                int rows = 0, filledRows = 0;
                QString last;
                SheetReader::readRows(path, [&](int row, int, const std::vector<SheetCell> &cells) {
                    rows = row;
                    if (cells.front().kind != SheetCell::Empty || cells.back().kind != SheetCell::Empty) {
                        ++filledRows;
                        last = cells.front().displayText() + QLatin1Char('|') + cells.back().displayText();
                    }
                    return true;
                });
                return QStringLiteral("%1 rows, %2 with cells, last %3").arg(rows).arg(filledRows).arg(last);
            },
            10, qint64(1) << 30);
        QVERIFY2(run.finished, qPrintable(run.text));
        QCOMPARE(run.text, QStringLiteral("1048576 rows, 2 with cells, last |1"));
    }

    // Workbooks whose XML unpacks to a thousand times the file: one cell's text, blanks, one
    // attribute, one comment, and a sheet whose headers understate its size. Each is refused
    // with the bound it passed, whole or row by row, in little processor time and memory.
    void bombsAreRefusedWithinBounds_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<bool>("byRows");
        QTest::addColumn<QString>("bound");
        const QString entry =
            QStringLiteral("часть книги \"xl/worksheets/sheet1.xml\" распаковывается в слишком большой "
                           "объём (допускается не более чем в 100 раз больше сжатого и не более 2048 МБ).");
        // The forged sheet declares itself small: it is stopped as it comes, when the book passes
        // its bound (the book's parts read before it count too).
        const QString book = QStringLiteral("книга распаковывается в слишком большой объём (допускается не более чем в "
                                            "100 раз больше файла и не более 3072 МБ).");
        for (const char *file : {"bomb_cell.xlsx", "bomb_blanks.xlsx", "bomb_attribute.xlsx", "bomb_comment.xlsx",
                                 "bomb_forged_size.xlsx"}) {
            const QString bound = QByteArray(file).contains("forged") ? book : entry;
            QTest::addRow("%s whole", file) << QString::fromLatin1(file) << false << bound;
            QTest::addRow("%s by rows", file) << QString::fromLatin1(file) << true << bound;
        }
    }
    void bombsAreRefusedWithinBounds()
    {
        QFETCH(QString, file);
        QFETCH(bool, byRows);
        QFETCH(QString, bound);
        const QString path = fixture(file);
        const BoundedRun run = runBounded(
            [&] {
                try {
                    if (byRows)
                        SheetReader::readRows(path, [](int, int, const std::vector<SheetCell> &) { return true; });
                    else
                        SheetReader::readUsedRange(path);
                } catch (const SpreadsheetError &error) {
                    return error.text();
                }
                return QStringLiteral("read");
            },
            5, qint64(1) << 30);
        QVERIFY2(run.finished, qPrintable(run.text));
        QCOMPARE(run.text, QStringLiteral("Не удалось открыть файл \"") + path + QStringLiteral("\": ") + bound);
    }

    // Two cells at the sheet's far corners: the block is the whole sheet, held by its cells.
    void farCornersOfTheSheet()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("corners.xlsx"));
        {
            WorkbookWriter w(path, QStringLiteral("Лист"));
            w.write(1, 1, QStringLiteral("первая"));
            w.write(1048576, 16384, QStringLiteral("последняя"));
            w.close();
        }
        const SheetData data = SheetReader::readUsedRange(path);
        QCOMPARE(data.rowCount(), 1048576);
        QCOMPARE(data.columnCount(), 16384);
        QCOMPARE(data.text(1, 1), QStringLiteral("первая"));
        QCOMPARE(data.text(1048576, 16384), QStringLiteral("последняя"));
        QCOMPARE(data.text(2, 2), QString());
    }

    void dateFormatsAreRecognised()
    {
        // A number counts as a date only when its format shows date or time parts.
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("formats.xlsx"));
        {
            WorkbookWriter w(path, QStringLiteral("Лист"));
            const char *formats[] = {"yyyy-mm-dd", "[h]:mm", "0.00\"d\"", "[Red]0.0", "#,##0", "@"};
            for (int c = 0; c < 6; ++c) {
                w.setColumn(c + 1, 10, formats[c]);
                w.write(1, c + 1, 45352.5);
            }
            w.close();
        }
        const SheetData data = SheetReader::readUsedRange(path);
        QCOMPARE(data.at(1, 1).kind, SheetCell::Date);
        QCOMPARE(data.at(1, 2).kind, SheetCell::Date);
        for (int c = 3; c <= 6; ++c)
            QCOMPARE(data.at(1, c).kind, SheetCell::Number);
    }
};

QTEST_GUILESS_MAIN(TestSheetReader)
#include "tst_SheetReader.moc"
