// The shared sizing of grid columns: titles and contents whole, the name column taking the spare
// width, refitting on a load, and a cost that does not grow with the number of rows.
#include "base/ui/GridUtil.h"

#include <QAbstractTableModel>
#include <QHeaderView>
#include <QStandardItemModel>
#include <QTableView>
#include <QTest>

#include <set>

namespace {

// Half a million rows that remember which rows were read.
class CountingModel : public QAbstractTableModel
{
public:
    int rows = 500000;
    mutable std::set<int> rowsRead;

    int rowCount(const QModelIndex &parent = {}) const override { return parent.isValid() ? 0 : rows; }
    int columnCount(const QModelIndex &parent = {}) const override { return parent.isValid() ? 0 : 3; }
    QVariant data(const QModelIndex &index, int role) const override
    {
        if (role != Qt::DisplayRole)
            return {};
        rowsRead.insert(index.row());
        switch (index.column()) {
        case 0:
            return index.row();
        case 1:
            return QStringLiteral("Сахар-песок фасованный");
        default:
            return QStringLiteral("05.03.2024 10:00:00");
        }
    }
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override
    {
        if (orientation == Qt::Horizontal && role == Qt::DisplayRole)
            return QStringList{"№", "Наименование товара", "Дата/время"}.value(section);
        return QAbstractTableModel::headerData(section, orientation, role);
    }
    void reload(int newRows)
    {
        beginResetModel();
        rows = newRows;
        endResetModel();
    }
};

QStandardItemModel *smallModel(QObject *parent)
{
    auto *model = new QStandardItemModel(0, 4, parent);
    model->setHorizontalHeaderLabels({"Код", "Наименование", "Дата последней выгрузки", "Соединение"});
    model->appendRow({new QStandardItem("12"), new QStandardItem("Линия 1"), new QStandardItem("05.03.2024 10:00:00"),
                      new QStandardItem("127.100.200.201:5001")});
    return model;
}

// What the grid's content needs in a column (the view keeps the measure protected).
int contentWidth(const QTableView &grid, int column)
{
    return static_cast<const QAbstractItemView &>(grid).sizeHintForColumn(column);
}

int shownWidth(const QTableView &grid)
{
    int total = 0;
    for (int c = 0; c < grid.model()->columnCount(); ++c)
        if (!grid.isColumnHidden(c))
            total += grid.columnWidth(c);
    return total;
}

} // namespace

class TestGridUtil : public QObject
{
    Q_OBJECT
private slots:
    void titlesAndContentsWholeNameTakesTheRest();
    void nameNeverNarrowerThanItsContent();
    void refitsOnLoadKeepsUserWidthsOtherwise();
    void costDoesNotGrowWithRows();
};

void TestGridUtil::titlesAndContentsWholeNameTakesTheRest()
{
    QTableView grid;
    grid.setModel(smallModel(&grid));
    grid.resize(900, 300);
    grid.show();
    QVERIFY(QTest::qWaitForWindowExposed(&grid));
    FitColumnsToContents(&grid, 1);
    QHeaderView *header = grid.horizontalHeader();
    for (int c = 0; c < 4; ++c) {
        QVERIFY(header->sectionSize(c) >= header->sectionSizeHint(c));
        QVERIFY(header->sectionSize(c) >= contentWidth(grid, c));
    }
    // The last column stays at its fit; the name column fills the viewport.
    QCOMPARE(header->sectionSize(3), qMax(header->sectionSizeHint(3), contentWidth(grid, 3)));
    QCOMPARE(shownWidth(grid), grid.viewport()->width());
    // A wider window widens the name, not the last column.
    const int name = header->sectionSize(1);
    grid.resize(1200, 300);
    QTRY_COMPARE(shownWidth(grid), grid.viewport()->width());
    QCOMPARE(header->sectionSize(1), name + (1200 - 900));
}

void TestGridUtil::nameNeverNarrowerThanItsContent()
{
    QTableView grid;
    grid.setModel(smallModel(&grid));
    grid.resize(200, 300);
    grid.show();
    QVERIFY(QTest::qWaitForWindowExposed(&grid));
    FitColumnsToContents(&grid, 1);
    // Too narrow for all: the grid scrolls, the name keeps its content's width.
    QVERIFY(grid.columnWidth(1) >= contentWidth(grid, 1));
    QVERIFY(shownWidth(grid) > grid.viewport()->width());
    // The user widens another column of a wide grid: the name gives up its spare width only.
    grid.resize(1000, 300);
    QTRY_COMPARE(shownWidth(grid), grid.viewport()->width());
    grid.setColumnWidth(2, 900);
    QCOMPARE(grid.columnWidth(1), qMax(grid.horizontalHeader()->sectionSizeHint(1), contentWidth(grid, 1)));
}

void TestGridUtil::refitsOnLoadKeepsUserWidthsOtherwise()
{
    CountingModel model;
    model.rows = 3;
    QTableView grid;
    grid.setModel(&model);
    grid.resize(900, 300);
    FitColumnsToContents(&grid, 1);
    const int fitted = grid.columnWidth(2);
    grid.setColumnWidth(2, fitted + 50);
    // The same rows read again (a refresh): the user's width stays.
    model.reload(3);
    QCOMPARE(grid.columnWidth(2), fitted + 50);
    // Another load: fitted afresh.
    model.reload(10);
    QCOMPARE(grid.columnWidth(2), fitted);
}

// A 500 000-row journal is sized from the titles and a hundred rows, not from every row.
void TestGridUtil::costDoesNotGrowWithRows()
{
    CountingModel model;
    QTableView grid;
    grid.setModel(&model);
    grid.resize(900, 400);
    FitColumnsToContents(&grid, 1);
    QVERIFY(!model.rowsRead.empty());
    QVERIFY2(int(model.rowsRead.size()) <= kGridFitRows, qPrintable(QString::number(model.rowsRead.size())));
    QVERIFY(grid.columnWidth(2) >= contentWidth(grid, 2));
    model.rowsRead.clear();
    grid.show();
    QVERIFY(QTest::qWaitForWindowExposed(&grid));
    model.reload(499999);
    QVERIFY2(int(model.rowsRead.size()) <= kGridFitRows + 30, qPrintable(QString::number(model.rowsRead.size())));
}

QTEST_MAIN(TestGridUtil)
#include "tst_GridUtil.moc"
