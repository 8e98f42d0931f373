/*
 * Provides the parts a catalogue page is built from. A key filter applies a KeyRule to a line
 * edit's typing and pasting. A query model right-aligns number columns and masks one column. Grid
 * setup and selection helpers work on that model, and the editor panel floats centred over the
 * grid. Column 0 of the model is always the row id, hidden in the grid, so titles, the current
 * cell and selections all start at column 1.
 */
#include "catalogue/ui/CatalogueWidgets.h"

#include "base/ui/EditorKeys.h"
#include "base/ui/GridUtil.h"

#include <QClipboard>
#include <QFormLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSqlRecord>
#include <QTableView>
#include <QToolButton>
#include <QVBoxLayout>

namespace CatalogueUi {

// The edit is the filter's parent, so the filter is destroyed together with the edit.
KeyFilter::KeyFilter(QLineEdit *edit, const KeyRule &rule) : QObject(edit), m_rule(rule) {}

void KeyFilter::install(QLineEdit *edit, const KeyRule &rule)
{
    edit->installEventFilter(new KeyFilter(edit, rule));
}

bool KeyFilter::eventFilter(QObject *watched, QEvent *event)
{
    // Returning false lets the edit handle the event; returning true swallows it.
    if (event->type() != QEvent::KeyPress)
        return false;
    auto *key = static_cast<QKeyEvent *>(event);
    auto *edit = qobject_cast<QLineEdit *>(watched);
    if (!edit || key->key() == Qt::Key_Backspace)
        return false;
    // A paste from the keyboard goes in as if its characters were typed one by one, so the rules
    // hold for it too.
    if (key->matches(QKeySequence::Paste)) {
        if (edit->isReadOnly())
            return false;
        // The test text is the edit's text with the selection already removed, as a paste would
        // leave it.
        QString text = edit->text();
        if (edit->hasSelectedText())
            text.remove(edit->selectionStart(), edit->selectedText().size());
        QString accepted;
        const QString clip = QGuiApplication::clipboard()->text();
        for (const QChar ch : clip) {
            // Each clipboard character is tested against the text with the characters accepted so
            // far appended. If the rule refuses 'a', a clip of "12a3" inserts "123".
            if (!ch.isPrint() || !KeyRules::accepts(m_rule, text, false, ch))
                continue;
            text += ch;
            accepted += ch;
        }
        edit->insert(accepted);
        // The original paste is consumed, because the filtered text has already been inserted.
        return true;
    }
    // Shortcuts and keys that type nothing are the edit's own business.
    if (key->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier))
        return false;
    const QString typed = key->text();
    if (typed.isEmpty() || !typed.at(0).isPrint())
        return false;
    QString text = edit->text();
    bool selection = edit->hasSelectedText();
    for (const QChar ch : typed) {
        // Only the first character can replace a selection, so the flag is cleared after it. One
        // refused character drops the whole key's text.
        if (!KeyRules::accepts(m_rule, text, selection, ch))
            return true; // dropped silently
        text += ch;
        selection = false;
    }
    return false;
}

QVariant CatalogueModel::data(const QModelIndex &index, int role) const
{
    if (role == Qt::TextAlignmentRole) {
        // Weights and quantities right-aligned, as numbers are read; codes and names stay texts.
        const QString field = record().fieldName(index.column());
        if (field == QLatin1String("minGr") || field == QLatin1String("maxGr") || field == QLatin1String("tareGr")
            || field == QLatin1String("quantity"))
            return QVariant(Qt::AlignRight | Qt::AlignVCenter);
        return QVariant();
    }
    const QVariant value = QSqlQueryModel::data(index, role);
    // Only the display and accessible roles are masked; every other role returns the stored value.
    if (index.column() == m_maskedColumn && m_mask && (role == Qt::DisplayRole || role == Qt::AccessibleTextRole))
        return m_mask(QSqlQueryModel::data(index, Qt::DisplayRole).toString());
    return value;
}

qint64 CatalogueModel::idAt(int row) const
{
    // Reads column 0 through the base class, so a mask never touches the id. An invalid row gives
    // an empty QVariant, which converts to 0.
    return QSqlQueryModel::data(index(row, 0)).toLongLong();
}

void CatalogueModel::fetchAll()
{
    while (canFetchMore())
        fetchMore();
}

QTableView *makeGrid(QWidget *parent, const QString &objectName, const QString &accessibleName, CatalogueModel *model,
                     const QStringList &titles, int stretchColumn)
{
    auto *grid = new QTableView(parent);
    grid->setObjectName(objectName);
    grid->setAccessibleName(accessibleName);
    grid->setModel(model);
    grid->setSelectionBehavior(QAbstractItemView::SelectRows);
    grid->setSelectionMode(QAbstractItemView::ExtendedSelection);
    grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    grid->setAlternatingRowColors(true);
    // The row height is the font height plus 6 pixels.
    grid->verticalHeader()->setDefaultSectionSize(grid->fontMetrics().height() + 6);
    grid->verticalHeader()->hide();
    grid->horizontalHeader()->setHighlightSections(false);
    for (int i = 0; i < titles.size(); ++i)
        model->setHeaderData(i + 1, Qt::Horizontal, titles.at(i));
    QObject::connect(model, &QAbstractItemModel::modelReset, grid, [grid, model, titles] {
        // A new query resets the titles.
        grid->setColumnHidden(0, true);
        for (int i = 0; i < titles.size(); ++i)
            model->setHeaderData(i + 1, Qt::Horizontal, titles.at(i));
    });
    // Connected after the titles, so a load is fitted to them.
    FitColumnsToContents(grid, stretchColumn);
    return grid;
}

int selectedRowCount(const QTableView *grid)
{
    // Returns 0 when the grid has no selection model.
    return grid->selectionModel() ? int(grid->selectionModel()->selectedRows().size()) : 0;
}

int currentRow(const QTableView *grid)
{
    const QModelIndex current = grid->currentIndex();
    // Falls back to row 0 when nothing is current.
    return current.isValid() ? current.row() : 0;
}

QList<int> rowsToDelete(const QTableView *grid)
{
    QList<int> rows;
    if (grid->model()->rowCount() == 0)
        return rows;
    const QModelIndexList selected = grid->selectionModel()->selectedRows();
    // Two or more selected rows are returned in selection order, not sorted. With one row or none
    // selected, the current row is used, so a single selection elsewhere than the current row does
    // not count.
    if (selected.size() >= 2) {
        for (const QModelIndex &index : selected)
            rows << index.row();
    } else {
        rows << currentRow(grid);
    }
    return rows;
}

void selectFirstRow(QTableView *grid)
{
    selectOnlyRow(grid, 0);
}

void selectOnlyRow(QTableView *grid, int row)
{
    grid->clearSelection();
    // An out-of-range row leaves nothing selected, but the grid still takes the focus.
    if (row >= 0 && row < grid->model()->rowCount()) {
        grid->setCurrentIndex(grid->model()->index(row, 1));
        grid->selectRow(row);
    }
    grid->setFocus();
}

EditorPanel::EditorPanel(QWidget *page, const QString &objectName, const QString &headerName) : QFrame(page)
{
    setObjectName(objectName);
    setFrameShape(QFrame::StyledPanel);
    setFrameShadow(QFrame::Raised);
    setAutoFillBackground(true);
    auto *layout = new QVBoxLayout(this);
    m_header = new QLabel(this);
    m_header->setObjectName(headerName);
    QFont bold = m_header->font();
    bold.setBold(true);
    m_header->setFont(bold);
    m_header->setAlignment(Qt::AlignCenter);
    m_header->setAutoFillBackground(true);
    m_header->setBackgroundRole(QPalette::Midlight);
    m_header->setMinimumHeight(24);
    layout->addWidget(m_header);
    m_form = new QFormLayout;
    layout->addLayout(m_form);
    m_buttons = new QWidget(this);
    auto *buttons = new QHBoxLayout(m_buttons);
    buttons->setContentsMargins(0, 0, 0, 0);
    buttons->addStretch();
    layout->addWidget(m_buttons);
    // The panel starts hidden and is shown only by open or showOn.
    hide();
}

QLineEdit *EditorPanel::addEdit(const QString &objectName, const QString &label, const KeyRule &rule)
{
    auto *edit = new QLineEdit(this);
    edit->setObjectName(objectName);
    edit->setAccessibleName(label);
    edit->setMinimumWidth(260);
    KeyFilter::install(edit, rule);
    auto *caption = new QLabel(label, this);
    caption->setBuddy(edit);
    m_form->addRow(caption, edit);
    return edit;
}

QPushButton *EditorPanel::addButton(const QString &objectName, const QString &text, const QString &hint, ButtonKey key)
{
    auto *button = new QPushButton(text, m_buttons);
    button->setObjectName(objectName);
    if (!hint.isEmpty())
        button->setToolTip(hint);
    m_buttons->layout()->addWidget(button);
    // Each button other than Save is handed the Save button already stored in m_save. Save must
    // therefore be added first for the others to receive it.
    if (key == ButtonKey::Save)
        m_save = button;
    else
        EditorKeys::install(this, m_save, button);
    return button;
}

void EditorPanel::setHeader(const QString &text)
{
    m_header->setText(text);
    // The accessible name follows the header, so it reads "add" or "edit" as the header does.
    setAccessibleName(text);
}

void EditorPanel::open(QWidget *grid, const QString &headerText, QWidget *focus)
{
    // The grid is disabled while the panel is open, so it cannot be clicked behind the panel.
    grid->setEnabled(false);
    setHeader(headerText);
    showOn(grid);
    focus->setFocus();
}

void EditorPanel::showOn(QWidget *grid)
{
    // adjustSize runs first so width() and height() fit the current fields. For a 800×600 grid and
    // a 300×200 panel, the top-left corner is (250, 200) in grid coordinates, then mapped to the
    // panel's parent. The parent must be an ancestor of the grid.
    adjustSize();
    const QPoint topLeft(grid->width() / 2 - width() / 2, grid->height() / 2 - height() / 2);
    move(grid->mapTo(parentWidget(), topLeft));
    show();
    // raise keeps the panel above the grid, which is a sibling in the same parent.
    raise();
}

} // namespace CatalogueUi
