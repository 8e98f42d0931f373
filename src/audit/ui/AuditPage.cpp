/*
 * Shows the workstation's audit trail in a read-only grid filtered by the controls above it, and
 * runs verification, checkpoints and workbook export. Every filter change calls refresh(), which
 * asks the trail's store for the events matching filter() and hands them to AuditEventModel; the
 * model renders each row's texts once, when the events arrive. Without a trail the grid is emptied
 * and the trail buttons are disabled. Verification points at the first mismatching event through
 * rowOfSeq, and saving writes the events the model holds.
 */
#include "audit/ui/AuditPage.h"

#include "audit/AuditTrail.h"
#include "base/Clock.h"
#include "base/Error.h"
#include "base/ui/DateField.h"
#include "base/ui/MessageBox.h"
#include "base/ui/ToolButton.h"
#include "output/AuditSpreadsheet.h"
#include "output/ExportAudit.h"
#include "sheet/Spreadsheet.h"

#include <QComboBox>
#include <QDir>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QTableView>
#include <QVBoxLayout>

namespace {

// First entry of both drop-down lists, where index 0 means no restriction, and the scale
// filterText() shows when its field is empty.
const QString kAll = QStringLiteral("<Все>");
// Caption of every message box here, the grid's accessible name and the start of the proposed file
// name.
const QString kCaption = QStringLiteral("Журнал действий");

} // namespace

// --- model -------------------------------------------------------------------------------------

void AuditEventModel::setEvents(QList<AuditEvent> events)
{
    // The reset brackets both lists, so views never see the row texts out of step with the events.
    beginResetModel();
    m_events = std::move(events);
    m_texts.clear();
    m_texts.reserve(m_events.size());
    // Texts are built once per load, in the same order as the events, so data() only looks them
    // up.
    for (const AuditEvent &event : std::as_const(m_events))
        m_texts << AuditRowTexts(event);
    endResetModel();
}

// Linear scan for the first row matching both sequence number and workstation; -1 when the event
// is not loaded, as when the filter excluded it.
int AuditEventModel::rowOfSeq(qint64 seq, const QString &workstation) const
{
    for (int row = 0; row < m_events.size(); ++row)
        if (m_events.at(row).seq == seq && m_events.at(row).workstation == workstation)
            return row;
    return -1;
}

int AuditEventModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_events.size());
}

int AuditEventModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(AuditColumnCaptions().size());
}

QVariant AuditEventModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= m_texts.size())
        return {};
    if (role == Qt::DisplayRole || role == Qt::ToolTipRole)
        return m_texts.at(index.row()).value(index.column());
    return {};
}

QVariant AuditEventModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation == Qt::Horizontal && role == Qt::DisplayRole)
        return AuditColumnCaptions().value(section);
    return {};
}

// --- page --------------------------------------------------------------------------------------

AuditPage::AuditPage(PageHost *host) : Page(host, QStringLiteral("AuditSheet"))
{
    buildPage();
}

void AuditPage::buildPage()
{
    // The filter bar, then the actions row, then the grid, which takes the remaining height
    // through its stretch factor of 1.
    auto *layout = new QVBoxLayout(this);
    auto *bar = new QHBoxLayout;
    layout->addLayout(bar);

    // Adds a label whose mnemonic focuses the control, then the control; the control's accessible
    // name is the label without its last character and ampersands, so "&Весы:" becomes "Весы".
    auto label = [this, bar](const QString &text, QWidget *buddy) {
        auto *l = new QLabel(text, this);
        l->setBuddy(buddy);
        bar->addWidget(l);
        bar->addWidget(buddy);
        buddy->setAccessibleName(text.chopped(1).remove(QLatin1Char('&')));
    };
    m_from = new DateField(this);
    m_from->setObjectName(QStringLiteral("AuditFromDate"));
    m_to = new DateField(this);
    m_to->setObjectName(QStringLiteral("AuditToDate"));
    const QDate today = Clock::now().date();
    // The period defaults to the month up to today, as Clock gives it.
    m_from->setDate(today.addMonths(-1));
    m_to->setDate(today);
    label(QStringLiteral("&С:"), m_from);
    label(QStringLiteral("п&о:"), m_to);
    m_scale = new QLineEdit(this);
    m_scale->setObjectName(QStringLiteral("AuditScaleEdit"));
    m_scale->setPlaceholderText(QStringLiteral("адрес или код"));
    m_scale->setMaxLength(64);
    m_scale->setMaximumWidth(160);
    m_scale->setClearButtonEnabled(true);
    label(QStringLiteral("&Весы:"), m_scale);
    m_kind = new QComboBox(this);
    m_kind->setObjectName(QStringLiteral("AuditKindBox"));
    // The drop-down lists keep the page narrow whatever their entries: the window's least width
    // is the widest page's.
    m_kind->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    m_kind->setMinimumContentsLength(18);
    // Entry 0 carries no data; each kind entry carries int(kind), which filter() casts back.
    m_kind->addItem(kAll);
    for (const AuditKind kind : Audit::allKinds())
        m_kind->addItem(Audit::kindCaption(kind), int(kind));
    label(QStringLiteral("Со&бытие:"), m_kind);
    m_user = new QComboBox(this);
    m_user->setObjectName(QStringLiteral("AuditUserBox"));
    m_user->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    m_user->setMinimumContentsLength(10);
    m_user->addItem(kAll);
    label(QStringLiteral("&Пользователь:"), m_user);
    bar->addStretch(1);
    // The buttons and the state of the trail on a row of their own: the page stays narrow.
    auto *actions = new QHBoxLayout;
    layout->addLayout(actions);
    m_verify =
        makeToolButton(this, QStringLiteral("AuditVerifyButton"), QStringLiteral("Проверить"),
                       QStringLiteral("Проверить, что журнал действий не изменялся"), QStyle::SP_DialogApplyButton);
    m_checkpoint = makeToolButton(this, QStringLiteral("AuditCheckpointButton"), QStringLiteral("Контрольная точка"),
                                  QStringLiteral("Подписать журнал сейчас и записать файл контрольной точки"),
                                  QStyle::SP_DialogSaveButton);
    m_save = makeToolButton(this, QStringLiteral("AuditSaveToExcelButton"), QStringLiteral("Сохранить в файл Excel"),
                            QStringLiteral("Сохранить показанные события в файл Excel"), QStyle::SP_FileIcon);
    actions->addWidget(m_verify);
    actions->addWidget(m_checkpoint);
    actions->addWidget(m_save);
    m_state = new QLabel(this);
    m_state->setObjectName(QStringLiteral("AuditStateLabel"));
    m_state->setWordWrap(true);
    // The state label takes the row's spare width and wraps long messages.
    actions->addWidget(m_state, 1);

    m_model = new AuditEventModel(this);
    m_grid = new QTableView(this);
    m_grid->setObjectName(QStringLiteral("AuditGrid"));
    m_grid->setAccessibleName(kCaption);
    m_grid->setModel(m_model);
    m_grid->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_grid->setSelectionMode(QAbstractItemView::SingleSelection);
    m_grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_grid->verticalHeader()->hide();
    m_grid->horizontalHeader()->setStretchLastSection(true);
    layout->addWidget(m_grid, 1);

    // Each filter control reloads the grid: the line edit only when editing finishes, the combo
    // boxes on any index change while their signals are not blocked.
    connect(m_from, &QDateEdit::dateChanged, this, &AuditPage::refresh);
    connect(m_to, &QDateEdit::dateChanged, this, &AuditPage::refresh);
    connect(m_scale, &QLineEdit::editingFinished, this, &AuditPage::refresh);
    connect(m_kind, &QComboBox::currentIndexChanged, this, &AuditPage::refresh);
    connect(m_user, &QComboBox::currentIndexChanged, this, &AuditPage::refresh);
    connect(m_verify, &QToolButton::clicked, this, &AuditPage::AuditVerifyButtonClick);
    connect(m_checkpoint, &QToolButton::clicked, this, &AuditPage::AuditCheckpointButtonClick);
    connect(m_save, &QToolButton::clicked, this, &AuditPage::AuditSaveToExcelButtonClick);
}

AuditFilter AuditPage::filter() const
{
    // Fields left unset mean no restriction.
    AuditFilter filter;
    if (!m_from->date().isNull())
        filter.from = QDateTime(m_from->date(), QTime(0, 0));
    if (!m_to->date().isNull())
        filter.to = QDateTime(m_to->date().addDays(1), QTime(0, 0));
    filter.scale = m_scale->text().trimmed();
    if (m_kind->currentIndex() > 0)
        filter.kind = static_cast<AuditKind>(m_kind->currentData().toInt());
    if (m_user->currentIndex() > 0)
        filter.osUser = m_user->currentText();
    return filter;
}

QString AuditPage::filterText() const
{
    // The filter in words for the workbook; an empty scale and each list's entry 0 both read as
    // kAll.
    return QStringLiteral("Период: %1 — %2; весы: %3; событие: %4; пользователь: %5")
        .arg(m_from->date().toString(QStringLiteral("dd.MM.yyyy")), m_to->date().toString(QStringLiteral("dd.MM.yyyy")),
             m_scale->text().trimmed().isEmpty() ? kAll : m_scale->text().trimmed(), m_kind->currentText(),
             m_user->currentText());
}

void AuditPage::pageEntered()
{
    // The users known to the trail, with the choice kept.
    if (AuditTrail *trail = Audit::trail()) {
        // Kept by text, since the list is rebuilt from scratch.
        const QString chosen = m_user->currentText();
        // Without blocking, each change to the list during the rebuild would call refresh();
        // instead it runs once below.
        const QSignalBlocker block(m_user);
        m_user->clear();
        m_user->addItem(kAll);
        try {
            // A store error leaves only kAll in the list; the page still opens.
            m_user->addItems(trail->store().users());
        } catch (const VesotrekError &) {
        }
        // findText gives -1 for a user no longer known, which qMax turns into entry 0, kAll.
        m_user->setCurrentIndex(qMax(0, m_user->findText(chosen)));
    }
    refresh();
}

void AuditPage::refresh()
{
    AuditTrail *trail = Audit::trail();
    // The pointer converts to bool: with no trail, both trail buttons are off.
    m_verify->setEnabled(trail);
    m_checkpoint->setEnabled(trail);
    if (!trail) {
        m_model->setEvents({});
        m_state->setText(QStringLiteral("Журнал действий недоступен: архив рабочего места не открыт."));
        return;
    }
    try {
        m_model->setEvents(trail->store().events(filter()));
        m_state->setText(QStringLiteral("Событий: %1").arg(m_model->rowCount()));
    } catch (const VesotrekError &error) {
        // A store error empties the grid and shows its text in place of the count.
        m_model->setEvents({});
        m_state->setText(error.text());
    }
    // Reached on every path that has a trail, so saving needs at least one shown event.
    m_save->setEnabled(m_model->rowCount() > 0);
}

void AuditPage::AuditVerifyButtonClick()
{
    AuditTrail *trail = Audit::trail();
    if (!trail)
        return;
    AuditVerification result;
    // The cursor is restored on both paths before any message box opens.
    QGuiApplication::setOverrideCursor(Qt::WaitCursor);
    try {
        result = trail->verify();
    } catch (const VesotrekError &error) {
        QGuiApplication::restoreOverrideCursor();
        MessageBox::error(window(), kCaption, error.text());
        return;
    }
    QGuiApplication::restoreOverrideCursor();
    m_state->setText(result.messageRu());
    if (result.ok()) {
        MessageBox::information(window(), kCaption, result.messageRu());
        return;
    }
    // The first event that does not match is shown in the grid when the filter lets it in.
    const int row = m_model->rowOfSeq(result.seq, trail->origin().workstation);
    if (row >= 0) {
        m_grid->selectRow(row);
        m_grid->scrollTo(m_model->index(row, 0));
    }
    MessageBox::error(window(), kCaption, result.messageRu());
}

void AuditPage::AuditCheckpointButtonClick()
{
    AuditTrail *trail = Audit::trail();
    if (!trail)
        return;
    try {
        AuditCheckpoint made;
        // checkpoint() fills made and returns the file's path, shown below with native separators.
        const QString path = trail->checkpoint(&made);
        MessageBox::information(window(), kCaption,
                                QStringLiteral("Контрольная точка записана: событий %1.\nФайл: %2\n\nРаспечатайте его "
                                               "или сохраните вне этого компьютера.")
                                    .arg(made.events)
                                    .arg(QDir::toNativeSeparators(path)));
    } catch (const VesotrekError &error) {
        MessageBox::error(window(), kCaption, error.text());
    }
}

void AuditPage::AuditSaveToExcelButtonClick()
{
    // Proposed name: the caption, a space and the current time as yyyy-MM-dd HH-mm.
    const QString proposed = kCaption + QStringLiteral(" ") + Clock::now().toString(QStringLiteral("yyyy-MM-dd HH-mm"));
    const QString path = FileDialog::getSaveFileName(window(), FileDialog::Kind::ReportWorkbook,
                                                     QStringLiteral("Сохранить журнал действий"), proposed,
                                                     QStringLiteral("Книга Excel (*.xlsx)"), QStringLiteral("xlsx"));
    if (path.isEmpty())
        return;
    try {
        ExportAuditSpreadsheet(m_model->events(), path, filterText());
        ExportAudit::recordReportExport(QStringLiteral("audit"), QStringLiteral("xlsx"), path);
        // Reloads the grid from the store once the export has been recorded.
        refresh();
    } catch (const SpreadsheetError &error) {
        // A spreadsheet failure is caught first and keeps its own caption; other errors get the
        // page's.
        MessageBox::error(window(), error.caption(), error.text());
    } catch (const VesotrekError &error) {
        MessageBox::error(window(), kCaption, error.text());
    }
}
