#pragma once

#include "base/ui/ToolButton.h"
#include "base/Error.h"
#include "base/ui/MessageBox.h"
#include "catalogue/KeyRules.h"

#include <QFrame>
#include <QSqlQueryModel>
#include <QStyle>

class QFormLayout;
class QLabel;
class QLineEdit;
class QPushButton;
class QTableView;
class QToolButton;

// Pieces the three catalogue pages share: the key filters of the editor edits, the read-only grid
// over a query, the toolbar buttons and the editor panel centred on its grid.
namespace CatalogueUi {

// Runs one user action; a database failure ends it with its own text in an error box instead of
// escaping into the event loop.
template <typename Action>
void guarded(QWidget *parent, Action &&action)
{
    try {
        action();
    } catch (const VesotrekError &error) {
        MessageBox::error(parent, QStringLiteral("Ошибка"), error.text());
    } catch (const std::exception &error) {
        MessageBox::error(parent, QStringLiteral("Ошибка"), QString::fromLocal8Bit(error.what()));
    }
}

// Connects a signal to a page's handler through guarded().
template <typename Sender, typename Signal, typename Receiver, typename... Args>
void connectGuarded(Sender *sender, Signal signal, Receiver *page, void (Receiver::*handler)(Args...))
{
    QObject::connect(sender, signal, page,
                     [page, handler](Args... args) { guarded(page, [&] { (page->*handler)(args...); }); });
}

// Drops typed characters that the rule refuses. Backspace and keys that type nothing pass. A
// paste from the keyboard keeps only the characters the rule would let through when typed.
class KeyFilter : public QObject
{
    Q_OBJECT
public:
    static void install(QLineEdit *edit, const KeyRule &rule);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    KeyFilter(QLineEdit *edit, const KeyRule &rule);
    KeyRule m_rule;
};

// A query model whose first column is the row id (hidden in the grid). One column can be masked:
// it shows a fixed text in place of its value.
class CatalogueModel : public QSqlQueryModel
{
    Q_OBJECT
public:
    using QSqlQueryModel::QSqlQueryModel;
    void setMaskedColumn(int column, QString (*mask)(const QString &))
    {
        m_maskedColumn = column;
        m_mask = mask;
    }
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;

    qint64 idAt(int row) const;
    // Every row of the query, not only the ones fetched so far.
    void fetchAll();

private:
    int m_maskedColumn = -1;
    QString (*m_mask)(const QString &) = nullptr;
};

// The grid: whole rows, several at once (Ctrl, Shift), no editing, the id column hidden.
// `titles` are the shown columns' titles; the columns fit their contents and the model column
// `stretchColumn` (the name) takes the width left over.
QTableView *makeGrid(QWidget *parent, const QString &objectName, const QString &accessibleName, CatalogueModel *model,
                     const QStringList &titles, int stretchColumn);

// The rows to delete: the selected rows when two or more are selected, else the current row
// (the first row when none is current). Empty when the grid has no rows.
int selectedRowCount(const QTableView *grid);
QList<int> rowsToDelete(const QTableView *grid);
// The current row, or 0 when none is current.
int currentRow(const QTableView *grid);
// Make the first row current and the only one selected; focus the grid.
void selectFirstRow(QTableView *grid);
// The same with any row.
void selectOnlyRow(QTableView *grid, int row);

// The editor panel: header line, one labelled edit per field, save and cancel buttons. It lives
// beside the grid (so it stays enabled while the grid is disabled) and is centred on it.
class EditorPanel : public QFrame
{
    Q_OBJECT
public:
    EditorPanel(QWidget *page, const QString &objectName, const QString &headerName);

    QLineEdit *addEdit(const QString &objectName, const QString &label, const KeyRule &rule);
    // The panel's two buttons: Enter presses "save", Escape presses "cancel".
    enum class ButtonKey { Save, Cancel };
    QPushButton *addButton(const QString &objectName, const QString &text, const QString &hint, ButtonKey key);
    void setHeader(const QString &text);
    QLabel *header() const { return m_header; }
    // Centre on the grid: left = grid width / 2 - panel width / 2, top likewise (grid coordinates).
    void showOn(QWidget *grid);
    // Opens the editor over the grid: the grid is disabled, the header set, the focus given.
    void open(QWidget *grid, const QString &headerText, QWidget *focus);

private:
    QLabel *m_header;
    QFormLayout *m_form;
    QWidget *m_buttons;
    QPushButton *m_save = nullptr;
};

} // namespace CatalogueUi
