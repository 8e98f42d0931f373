/*
 * Lists another work mode's scales register so the user can tick rows to copy into the current
 * mode's register. Choosing a mode in the combo box calls showChosenMode, which rereads that
 * mode's register into m_rows and rebuilds the grid with one row per entry in the same order.
 * chosenRows maps ticked grid rows back to m_rows by index. Each tick change refreshes the copy
 * button's count and enablement. The dialog only collects the choice; the caller reads sourceMode
 * and chosenRows after accept.
 */
#include "scales/ui/CopyScalesDialog.h"

#include "base/Error.h"
#include "scales/ScalesRegisterCopy.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

namespace {

// Grid columns in display order; ColumnCount sizes the table, and the text columns from
// ConnectionColumn onward are filled from one array indexed by column minus ConnectionColumn.
enum Column { TickColumn, ConnectionColumn, NameColumn, CodeColumn, HereColumn, ColumnCount };

} // namespace

CopyScalesDialog::CopyScalesDialog(QWidget *parent, const QSqlDatabase &db, WorkMode currentMode)
    : QDialog(parent), m_db(db)
{
    setObjectName(QStringLiteral("CopyScalesDialog"));
    setWindowTitle(QStringLiteral("Копирование весов из другого режима"));
    auto *layout = new QVBoxLayout(this);

    auto *modeRow = new QHBoxLayout;
    auto *modeLabel = new QLabel(QStringLiteral("&Режим:"), this);
    m_modeBox = new QComboBox(this);
    m_modeBox->setObjectName(QStringLiteral("CopyScalesModeBox"));
    m_modeBox->setAccessibleName(QStringLiteral("Режим, из которого копировать весы"));
    modeLabel->setBuddy(m_modeBox);
    // Work modes are numbered 0 to 6 and the current one is left out. Each item carries its number
    // as data, so sourceMode can cast it back whatever the item's position in the list.
    for (int number = 0; number <= 6; ++number) {
        const auto mode = static_cast<WorkMode>(number);
        if (mode != currentMode)
            m_modeBox->addItem(WorkModeTitle(mode), number);
    }
    modeRow->addWidget(modeLabel);
    modeRow->addWidget(m_modeBox, 1);
    layout->addLayout(modeRow);

    m_problem = new QLabel(this);
    m_problem->setObjectName(QStringLiteral("CopyScalesProblemLabel"));
    m_problem->setWordWrap(true);
    m_problem->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_problem->hide();
    layout->addWidget(m_problem);

    m_grid = new QTableWidget(0, ColumnCount, this);
    m_grid->setObjectName(QStringLiteral("CopyScalesGrid"));
    m_grid->setAccessibleName(QStringLiteral("Весы выбранного режима"));
    m_grid->setHorizontalHeaderLabels({QStringLiteral("Копировать"), QStringLiteral("Соединение"),
                                       QStringLiteral("Наименование"), QStringLiteral("Код весов"),
                                       QStringLiteral("В этом списке")});
    m_grid->verticalHeader()->hide();
    m_grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_grid->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_grid->horizontalHeader()->setStretchLastSection(true);
    layout->addWidget(m_grid, 1);

    auto *buttons = new QDialogButtonBox(this);
    m_copy = buttons->addButton(QStringLiteral("Скопировать"), QDialogButtonBox::AcceptRole);
    m_copy->setObjectName(QStringLiteral("CopyScalesOkButton"));
    // The count in its caption changes with every tick: room for it from the start.
    m_copy->setMinimumWidth(m_copy->fontMetrics().horizontalAdvance(QStringLiteral("Скопировать (9999)"))
                            + m_copy->fontMetrics().averageCharWidth() * 4);
    QPushButton *cancel = buttons->addButton(QStringLiteral("Отмена"), QDialogButtonBox::RejectRole);
    cancel->setObjectName(QStringLiteral("CopyScalesCancelButton"));
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);

    // Connected after the combo is filled, so adding items does not trigger a reload; the first
    // load is the explicit call at the end of the constructor.
    connect(m_modeBox, &QComboBox::currentIndexChanged, this, &CopyScalesDialog::showChosenMode);
    // Only tick changes matter here; text cells are never edited because edit triggers are off.
    connect(m_grid, &QTableWidget::itemChanged, this, [this](QTableWidgetItem *item) {
        if (item->column() == TickColumn)
            updateCopyButton();
    });
    resize(760, 440);
    showChosenMode();
}

WorkMode CopyScalesDialog::sourceMode() const
{
    return static_cast<WorkMode>(m_modeBox->currentData().toInt());
}

QList<ScalesRow> CopyScalesDialog::chosenRows() const
{
    QList<ScalesRow> chosen;
    // Bounded by both counts so a disagreeing grid and list cannot index past m_rows; grid row i
    // is m_rows[i] because showChosenMode fills both in the same order.
    for (int row = 0; row < m_grid->rowCount() && row < m_rows.size(); ++row) {
        const QTableWidgetItem *tick = m_grid->item(row, TickColumn);
        if (tick && tick->checkState() == Qt::Checked)
            chosen.append(m_rows.at(row));
    }
    return chosen;
}

void CopyScalesDialog::showChosenMode()
{
    // Signals are blocked while rows are rebuilt, so setting each tick does not fire itemChanged
    // and recount the button once per row; updateCopyButton runs once at the end instead.
    const QSignalBlocker blocker(m_grid);
    m_grid->setRowCount(0);
    // Cleared first so that a read that throws leaves an empty grid rather than the previous
    // mode's rows.
    m_rows.clear();
    m_problem->hide();
    try {
        m_rows = ReadModeRegister(sourceMode());
        // An empty register is reported in the problem label, and the grid stays empty.
        if (m_rows.isEmpty()) {
            m_problem->setText(QStringLiteral("В режиме «%1» список весов пуст.").arg(m_modeBox->currentText()));
            m_problem->show();
        }
    } catch (const VesotrekError &error) {
        m_problem->setText(error.text());
        m_problem->show();
    }
    m_grid->setRowCount(int(m_rows.size()));
    for (int row = 0; row < m_rows.size(); ++row) {
        const ScalesRow &scale = m_rows.at(row);
        // Checked against this dialog's own database, one lookup per row.
        const bool here = AlreadyInRegister(m_db, scale);
        // Every row is offered ticked, the whole register at once; a row whose address this
        // register holds is marked and will be skipped by the copy.
        auto *tick = new QTableWidgetItem;
        tick->setFlags(Qt::ItemIsUserCheckable | Qt::ItemIsEnabled | Qt::ItemIsSelectable);
        tick->setCheckState(Qt::Checked);
        m_grid->setItem(row, TickColumn, tick);
        // Four texts for the four columns after the tick; the last holds the mark only for rows
        // already present.
        const QString cells[] = {scale.connection, scale.name, scale.scalesCode,
                                 here ? QStringLiteral("уже есть, будет пропущен") : QString()};
        for (int column = ConnectionColumn; column < ColumnCount; ++column) {
            auto *item = new QTableWidgetItem(cells[column - ConnectionColumn]);
            // Rows already present are drawn in the disabled text colour, but their tick stays
            // checkable.
            if (here)
                item->setForeground(palette().brush(QPalette::Disabled, QPalette::Text));
            m_grid->setItem(row, column, item);
        }
    }
    m_grid->resizeColumnsToContents();
    updateCopyButton();
}

void CopyScalesDialog::updateCopyButton()
{
    // Counts every ticked row, including rows marked as already present: 5 ticked rows with 2 of
    // them present still show 5.
    const int chosen = int(chosenRows().size());
    m_copy->setEnabled(chosen > 0);
    m_copy->setText(chosen > 0 ? QStringLiteral("Скопировать (%1)").arg(chosen) : QStringLiteral("Скопировать"));
}
