/*
 * The archive page of the window shows the status of the workstation's embedded archive and lets
 * the user set its retention or purge it. Its two tabs show gaps in the scales' running numbers
 * and conflicting rows, read from the archive that readingArchive() chooses. Each gap row carries
 * a button that downloads the scale's journal around that gap and imports it, adding it to the
 * archive, and then refreshes the page. Every action that touches the archive runs through
 * guarded(), so an error shows as a message box rather than leaving the page half-updated.
 * m_gapList keeps the gaps shown, so that a button's row number finds its gap.
 */
#include "archive/ui/ArchivePage.h"

#include "archive/SharedArchiveSettings.h"
#include "archive/WorkstationArchive.h"
#include "base/AppContext.h"
#include "base/Clock.h"
#include "base/DataFolder.h"
#include "base/Error.h"
#include "base/ui/MessageBox.h"
#include "base/ui/PageHost.h"
#include "db/Database.h"
#include "journal/JournalDownload.h"
#include "journal/JournalNotifier.h"
#include "journal/ui/ArchivePeriodPanel.h"
#include "scales/ScalesRegister.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLocale>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QTableWidget>
#include <QVBoxLayout>

using namespace Archive;

namespace {

// Uses the same base as momentText() and reverses momentOf() for whole seconds.
QDateTime dateTimeOf(ReportMoment moment)
{
    return QDateTime(QDate(1899, 12, 30), QTime(0, 0)).addSecs(moment);
}

// The tables are read-only and select whole rows, and the last column stretches to fill the width.
QTableWidget *makeTable(const QString &name, const QString &accessible, const QStringList &titles)
{
    auto *table = new QTableWidget;
    table->setObjectName(name);
    table->setAccessibleName(accessible);
    table->setColumnCount(int(titles.size()));
    table->setHorizontalHeaderLabels(titles);
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table->setSelectionBehavior(QAbstractItemView::SelectRows);
    table->verticalHeader()->hide();
    table->horizontalHeader()->setStretchLastSection(true);
    return table;
}

} // namespace

ArchivePage::ArchivePage(PageHost *host) : Page(host, QStringLiteral("ArchiveSheet"))
{
    auto *layout = new QVBoxLayout(this);
    m_period = new ArchivePeriodPanel(Qt::Horizontal, this);
    layout->addWidget(m_period);
    m_summary = new QLabel(this);
    m_summary->setObjectName(QStringLiteral("ArchiveSummary"));
    m_summary->setWordWrap(true);
    layout->addWidget(m_summary);

    auto *retentionRow = new QHBoxLayout;
    m_retention = new QSpinBox(this);
    m_retention->setObjectName(QStringLiteral("ArchiveRetentionBox"));
    m_retention->setAccessibleName(QStringLiteral("Срок хранения, месяцев"));
    // The box never allows less than kMinimumRetentionMonths. The upper limit of 1200 months is a
    // hundred years.
    m_retention->setRange(kMinimumRetentionMonths, 1200);
    m_retention->setToolTip(QStringLiteral("Записи старше этого срока удаляются при первом запуске за день; "
                                           "не меньше %1 месяцев")
                                .arg(kMinimumRetentionMonths));
    // One reason field serves both saving the retention and purging, and each of them clears it
    // after it succeeds.
    m_reason = new QLineEdit(this);
    m_reason->setObjectName(QStringLiteral("ArchiveReasonEdit"));
    m_reason->setAccessibleName(QStringLiteral("Причина изменения"));
    m_reason->setPlaceholderText(QStringLiteral("для журнала действий"));
    m_saveRetention = new QPushButton(QStringLiteral("Сохранить срок"), this);
    m_saveRetention->setObjectName(QStringLiteral("ArchiveRetentionSaveButton"));
    m_saveRetention->setToolTip(QStringLiteral("Сохранить срок хранения записей в архиве"));
    m_purge = new QPushButton(QStringLiteral("Удалить старые записи"), this);
    m_purge->setObjectName(QStringLiteral("ArchivePurgeButton"));
    m_purge->setToolTip(QStringLiteral("Удалить из архива записи старше срока хранения"));
    auto *retentionLabel = new QLabel(QStringLiteral("Хранить записи, месяцев:"), this);
    retentionLabel->setBuddy(m_retention);
    auto *reasonLabel = new QLabel(QStringLiteral("Причина:"), this);
    reasonLabel->setBuddy(m_reason);
    retentionRow->addWidget(retentionLabel);
    retentionRow->addWidget(m_retention);
    retentionRow->addWidget(reasonLabel);
    retentionRow->addWidget(m_reason, 1);
    retentionRow->addWidget(m_saveRetention);
    retentionRow->addWidget(m_purge);
    layout->addLayout(retentionRow);

    auto *elsewhere =
        new QLabel(QStringLiteral("Журнал, отчеты и статистика архива — на странице «Отчеты», источник «Архив»."), this);
    elsewhere->setObjectName(QStringLiteral("ArchiveReportsHint"));
    elsewhere->setWordWrap(true);
    layout->addWidget(elsewhere);

    m_tabs = new QTabWidget(this);
    m_tabs->setObjectName(QStringLiteral("ArchivePages"));
    // The sixth column has no title because each of its cells holds a download button.
    m_gaps = makeTable(QStringLiteral("ArchiveGapsGrid"), QStringLiteral("Пропуски в журнале"),
                       {QStringLiteral("Весы"), QStringLiteral("Пропущены номера"), QStringLiteral("Количество"),
                        QStringLiteral("После"), QStringLiteral("До"), QString()});
    m_conflicts = makeTable(QStringLiteral("ArchiveConflictsGrid"), QStringLiteral("Конфликты"),
                            {QStringLiteral("Весы"), QStringLiteral("Id"), QStringLiteral("Время"),
                             QStringLiteral("В архиве"), QStringLiteral("Пришло"), QStringLiteral("Откуда")});
    m_tabs->addTab(m_gaps, QStringLiteral("Пропуски в журнале"));
    m_tabs->addTab(m_conflicts, QStringLiteral("Конфликты"));
    layout->addWidget(m_tabs, 1);
    connect(m_period->showButton(), &QPushButton::clicked, this, [this] { ShowArchiveButtonClick(); });
    connect(m_saveRetention, &QPushButton::clicked, this, [this] { SaveRetentionButtonClick(); });
    connect(m_purge, &QPushButton::clicked, this, [this] { PurgeArchiveButtonClick(); });
}

void ArchivePage::startup()
{
    // Only the modes that import journals have an archive to care for.
    setEnabled(workstationArchive() != nullptr);
    // The shared filters appear only when a server is set in Settings.ini.
    m_period->showSharedFilters(readSharedArchiveSettings(archiveFolder()).isShared());
    showStatus();
}

void ArchivePage::pageEntered()
{
    showStatus();
}

void ArchivePage::showStatus()
{
    JournalArchive *archive = workstationArchive();
    if (!archive)
        return;
    // status() may throw; guarded() turns that into a message and leaves the previous summary text
    // on screen.
    guarded([&] {
        const ArchiveStatus status = archive->status();
        m_retention->setValue(status.retentionMonths);
        QString text = status.rows == 0 ? QStringLiteral("Архив пуст.")
                                        : QStringLiteral("В архиве %1 записей с %2 по %3")
                                              .arg(status.rows)
                                              .arg(momentText(status.first), momentText(status.last));
        // The size is shown only when rows exist and the size is not negative. For example,
        // 5242880 bytes show as 5.0 MB with the locale's decimal separator.
        if (status.rows && status.bytes >= 0)
            text += QStringLiteral(", %1 МБ").arg(QLocale().toString(double(status.bytes) / (1024.0 * 1024.0), 'f', 1));
        // The closing period is added only after the rows sentence, because the empty-archive text
        // already ends with one.
        if (status.rows)
            text += QLatin1Char('.');
        if (status.conflicts)
            text += QStringLiteral(" Конфликтов: %1.").arg(status.conflicts);
        text += QStringLiteral(" Последняя очистка: %1.")
                    .arg(status.lastPurge.isValid() ? status.lastPurge.toString(QStringLiteral("dd.MM.yyyy"))
                                                    : QStringLiteral("не было"));
        m_summary->setText(text);
    });
}

RowFilter ArchivePage::filter() const
{
    return m_period->filter();
}

void ArchivePage::guarded(const std::function<void()> &action)
{
    // VesotrekError is caught first to show its own text. Any other std::exception shows what(),
    // and anything else propagates.
    try {
        action();
    } catch (const VesotrekError &error) {
        MessageBox::error(window(), QStringLiteral("Архив"), error.text());
    } catch (const std::exception &error) {
        MessageBox::error(window(), QStringLiteral("Архив"), QString::fromUtf8(error.what()));
    }
}

void ArchivePage::ShowArchiveButtonClick()
{
    // The gaps and conflicts of every workstation when a shared archive answers, else this one's.
    QString note;
    // The archive read may differ from workstationArchive(); `note` collects what that choice has
    // to tell the user.
    JournalArchive *archive = readingArchive(&note);
    if (!archive) {
        MessageBox::error(window(), QStringLiteral("Архив"), QStringLiteral("Архив не открыт."));
        return;
    }
    // An invalid period stops here, before anything queries the archive.
    if (const QString problem = m_period->problemText(); !problem.isEmpty()) {
        MessageBox::error(window(), QStringLiteral("Архив"), problem);
        return;
    }
    guarded([&] {
        const RowFilter shown = filter();
        showGaps(*archive, shown);
        showConflicts(*archive, shown);
    });
    // showStatus() replaces the summary text, so the note is appended only after it.
    showStatus();
    if (!note.isEmpty())
        m_summary->setText(m_summary->text() + QLatin1Char(' ') + note);
}

void ArchivePage::SaveRetentionButtonClick()
{
    JournalArchive *archive = workstationArchive();
    if (!archive)
        return;
    guarded([&] {
        // The box is then set to the stored value, which may differ from the one entered. The
        // reason is cleared only on success, so after an error the user can retry with the same
        // text.
        const int stored = changeRetentionMonths(*archive, m_retention->value(), m_reason->text().trimmed());
        m_retention->setValue(stored);
        m_reason->clear();
    });
    showStatus();
}

void ArchivePage::PurgeArchiveButtonClick()
{
    JournalArchive *archive = workstationArchive();
    if (!archive)
        return;
    const QDate today = Clock::now().date();
    // The question shows only the date of the cutoff that the current retention and today give.
    const QString before = momentText(retentionCutoff(archive->retentionMonths(), today)).left(10);
    if (MessageBox::question(window(), QStringLiteral("Архив"),
                             QStringLiteral("Удалить из архива записи старше %1?").arg(before))
        != MessageBox::Yes)
        return;
    guarded([&] {
        SilentProgress silent;
        // The host's progress is used when there is a host; otherwise a silent one lets the purge
        // run without a visible progress bar.
        Progress &progress = host() ? host()->progress() : static_cast<Progress &>(silent);
        const PurgeResult purged =
            purgeArchive(*archive, today, PurgeTrigger::Window, progress, m_reason->text().trimmed());
        progress.hideProgressLater();
        m_reason->clear();
        MessageBox::information(window(), QStringLiteral("Архив"), purgeText(purged));
    });
    showStatus();
}

void ArchivePage::showGaps(JournalArchive &archive, const RowFilter &filter)
{
    RowFilter byScale = filter;
    // Goods are cleared from the filter, so gaps are found over all rows of the scale.
    byScale.goods.clear(); // the running numbers are the scale's, whatever it packed
    // The list is kept so that each download button's row index finds its gap later.
    m_gapList = archive.gaps(byScale);
    m_gaps->setRowCount(int(m_gapList.size()));
    for (int row = 0; row < int(m_gapList.size()); ++row) {
        const NumberGap &gap = m_gapList[size_t(row)];
        // A single missing number shows alone; a run shows as "first–last", with missing() giving
        // the count.
        const QStringList cells{gap.scalesCode,
                                gap.firstMissing == gap.lastMissing
                                    ? QString::number(gap.firstMissing)
                                    : QStringLiteral("%1–%2").arg(gap.firstMissing).arg(gap.lastMissing),
                                QString::number(gap.missing()), momentText(gap.before), momentText(gap.after)};
        for (int column = 0; column < cells.size(); ++column)
            m_gaps->setItem(row, column, new QTableWidgetItem(cells[column]));
        auto *download = new QPushButton(QStringLiteral("Загрузить"));
        download->setObjectName(QStringLiteral("GapDownloadButton%1").arg(row));
        // The tooltip shows the same window that DownloadAroundGap() downloads: one minute before
        // the gap's `before` to one minute after its `after`.
        download->setToolTip(QStringLiteral("Загрузить из весов %1 журнал с %2 по %3")
                                 .arg(gap.scalesCode, momentText(gap.before - 60), momentText(gap.after + 60)));
        // The button captures its row index, not the gap, so the index is checked against
        // m_gapList when clicked.
        connect(download, &QPushButton::clicked, this, [this, row] { DownloadAroundGap(row); });
        m_gaps->setCellWidget(row, 5, download);
    }
    // The tab title shows the number of gaps only when there is at least one.
    m_tabs->setTabText(m_tabs->indexOf(m_gaps), m_gapList.empty()
                                                    ? QStringLiteral("Пропуски в журнале")
                                                    : QStringLiteral("Пропуски в журнале (%1)").arg(m_gapList.size()));
}

void ArchivePage::showConflicts(JournalArchive &archive, const RowFilter &filter)
{
    const std::vector<Conflict> conflicts = archive.conflicts(filter);
    auto text = [](const ArchivedRow &row) {
        return QStringLiteral("№%1, товар %2, %3 г, оператор %4")
            .arg(row.number)
            .arg(row.packCode)
            .arg(row.weightGr)
            .arg(row.operatorCode);
    };
    m_conflicts->setRowCount(int(conflicts.size()));
    for (int row = 0; row < int(conflicts.size()); ++row) {
        const Conflict &c = conflicts[size_t(row)];
        // Each row shows the archived version beside the incoming one, with the host that sent the
        // incoming row.
        const QStringList cells{c.archived.key.scalesCode,
                                QString::number(c.archived.key.regId),
                                momentText(c.archived.key.moment),
                                text(c.archived),
                                text(c.incoming),
                                c.host};
        for (int column = 0; column < cells.size(); ++column)
            m_conflicts->setItem(row, column, new QTableWidgetItem(cells[column]));
    }
    m_tabs->setTabText(m_tabs->indexOf(m_conflicts), conflicts.empty()
                                                         ? QStringLiteral("Конфликты")
                                                         : QStringLiteral("Конфликты (%1)").arg(conflicts.size()));
}

void ArchivePage::DownloadAroundGap(int row)
{
    // A row outside the current list is ignored.
    if (row < 0 || size_t(row) >= m_gapList.size())
        return;
    const NumberGap gap = m_gapList[size_t(row)];
    QList<qint64> scales;
    // Every registered scale with the gap's code is downloaded, so two registrations sharing a
    // code both take part.
    for (const ScalesRow &scale : ScalesRegister::rows(Db::mainConnection()))
        if (scale.scalesCode == gap.scalesCode)
            scales << scale.id;
    if (scales.isEmpty()) {
        MessageBox::error(window(), QStringLiteral("Архив"),
                          QStringLiteral("Весы с кодом %1 не зарегистрированы на странице весов.").arg(gap.scalesCode));
        return;
    }
    guarded([&] {
        // The window reaches 60 seconds past each end of the gap, so the rows on both sides of the
        // missing numbers come in as well.
        const QDateTime from = dateTimeOf(gap.before - 60), to = dateTimeOf(gap.after + 60);
        DownloadOptions options;
        options.scales = scales;
        if (appContext().settings)
            applyDownloadSettings(options, *appContext().settings);
        SilentProgress silent;
        Progress &progress = host() ? host()->progress() : static_cast<Progress &>(silent);
        // The download checks the progress's cancel request, so the user can stop it from the
        // progress bar.
        options.cancelled = [&progress] { return progress.cancelRequested(); };
        // The append is nullptr when no archive is open. The import then runs unarchived and the
        // counts below stay zero.
        const std::unique_ptr<Append> archived = beginWorkstationAppend(appContext().mode);
        const DownloadOutcome outcome = DownloadAndImportJournals(Db::mainConnection(), appContext().dataFolder,
                                                                  {from.date(), from.time(), to.date(), to.time()},
                                                                  progress, options, {}, archived.get());
        // Other pages are notified even when problems were reported, since the import may have
        // stored rows.
        JournalNotifier::journalImported();
        if (!outcome.problems.isEmpty())
            MessageBox::error(window(), QStringLiteral("Архив"), outcome.problems.join(QLatin1Char('\n')));
        const AppendCounts counts = archived ? archived->counts() : AppendCounts{};
        MessageBox::information(window(), QStringLiteral("Архив"),
                                QStringLiteral("Загружено записей: %1, добавлено в архив: %2.")
                                    .arg(outcome.import.stored)
                                    .arg(counts.added));
    });
    // The tabs and status are refreshed after the download, even when guarded() caught an error.
    ShowArchiveButtonClick();
}
