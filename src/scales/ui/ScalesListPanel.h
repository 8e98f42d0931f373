#pragma once

#include "scales/ScalesRegister.h"

#include <QList>
#include <QPair>
#include <QWidget>

#include <optional>

class Page;
class PageHost;
class QBoxLayout;
class QCheckBox;
class QLabel;
class QModelIndex;
class QTableView;
class QToolButton;
class ScalesEditPanel;
class ScalesTableModel;

// The tool buttons of every register grid: "Удалить", "Добавить", "Обновить" and "Найти", with
// their hints and pictures, added to the bar in this order under the page's own object names.
struct ScalesToolButtons {
    QToolButton *remove = nullptr;
    QToolButton *add = nullptr;
    QToolButton *refresh = nullptr;
    QToolButton *search = nullptr;
};
ScalesToolButtons AddScalesToolButtons(QWidget *bar, QBoxLayout *layout, const QString &removeName,
                                       const QString &addName, const QString &refreshName, const QString &searchName);

// A register row the user chose in a grid, as the delete question names it.
struct ChosenScales {
    qint64 id = 0;
    QString connection;
    QString name;
};

// Asks before deleting what the user chose in a register grid and deletes it on "Да": several
// selected rows are counted, else the current row (or the one selected) is named. Nothing chosen:
// nothing is asked. A refusal is shown; the other register grids are told on behalf of `source`.
// Returns whether the question was answered "Да".
bool AskAndDeleteScales(QWidget *parent, QObject *source, const QList<ChosenScales> &selected,
                        const std::optional<ChosenScales> &current);

// What a page's scales list looks like: its tick column (none on the status page), the names its
// controls are found by, and the register columns it shows after the tick.
struct ScalesListLook {
    std::optional<ScalesTick> tick;
    QString gridName;
    QString gridAccessibleName;
    QString emptyPictureName;
    QString emptyText;
    QString titleCheckName;
    QString titleCheckAccessibleName;
    // Field and title of every column shown after the tick column, in this order.
    QList<QPair<QString, QString>> columns;
    // The tick drawn centred in its cell and toggled only on the box.
    bool centredTick = false;
};

// The register grid of a page with everything that goes with it: the tick column and the title
// tick box over it (all rows ticked or none), the question and the deletion of the chosen rows,
// the scales editor, and the picture shown while the register is empty. The page keeps its tool
// bar and decides what is enabled; the panel tells the other register grids of every change it
// makes, on behalf of its page.
class ScalesListPanel : public QWidget
{
    Q_OBJECT
public:
    ScalesListPanel(const ScalesListLook &look, Page *page, PageHost *host);

    // Opens the register model over the program's database and sets up the columns.
    void startup();

    QTableView *grid() const { return m_grid; }
    ScalesTableModel *model() const { return m_model; }
    ScalesEditPanel *editor() const { return m_editor; }
    QCheckBox *titleCheckBox() const { return m_titleCheck; }
    QLabel *emptyPicture() const { return m_emptyPicture; }
    QString tickField() const;

    bool hasRows() const;
    // Shows the empty picture when the register has no rows.
    void updateEmptyPicture();
    // Makes a row current (on its name) and the only one selected.
    void selectRow(int row);
    // Re-reads the register; the row with this id (the current one when 0) stays current, in the
    // current column (on the name when there was none), and the selected rows stay selected.
    void reloadKeepingCurrent(qint64 keepId = 0);
    // The id of the current row, 0 when there is none.
    qint64 currentId() const;
    // Makes the row with this id current without touching the selection; false when it is gone.
    bool makeCurrent(qint64 id);
    // What the user chose: the selected rows, and the current row.
    QList<ChosenScales> selectedScales() const;
    std::optional<ChosenScales> currentScales() const;

    // The connection check of every row, the window kept alive meanwhile; the row that was
    // current stays current (by its connection), else the first. A refusal is shown.
    void checkConnections(const ProbeTimeouts &timeouts);
    // The search for scales on the network: new rows get this download tick. Afterwards the first
    // row is current, nothing is selected, and the grid has the focus. A refusal is shown.
    void searchScales(QLabel *operationLabel, int usedForRegsOfNewRows);

    // The title tick box: every row ticked or none. A refusal is shown; returns whether stored.
    bool tickAll(bool ticked);
    // Asks about the chosen rows (the selected ones, or the current one) and deletes them on
    // "Да". Nothing chosen: nothing is asked. Returns whether the question was answered "Да".
    bool deleteChosenRows();
    // The same with rows chosen earlier (a page that had to wait before asking).
    bool deleteChosenRows(const QList<ChosenScales> &selected, const std::optional<ChosenScales> &current);
    // Opens the editor on a row; false when the row is gone.
    bool editRow(int row);

signals:
    // The title tick box stored its ticks.
    void allTicked();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QList<int> selectedRows() const;
    ChosenScales chosenAt(int row) const;
    void placeTitleCheckBox();
    void showError(const QString &text);

    ScalesListLook m_look;
    Page *m_page;
    PageHost *m_host;
    QTableView *m_grid = nullptr;
    QLabel *m_emptyPicture = nullptr;
    QCheckBox *m_titleCheck = nullptr;
    ScalesEditPanel *m_editor = nullptr;
    ScalesTableModel *m_model = nullptr;
};
