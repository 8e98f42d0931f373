#include "archive/ui/ArchivePage.h"

#include "archive/ArchiveJournalView.h"
#include "archive/ArchiveStatistics.h"
#include "archive/WorkstationArchive.h"
#include "base/AppContext.h"
#include "base/Clock.h"
#include "base/Error.h"
#include "base/ui/MessageBox.h"
#include "base/ui/PageHost.h"
#include "db/Database.h"
#include "journal/JournalDownload.h"
#include "journal/JournalNotifier.h"
#include "journal/ui/JournalGridModel.h"
#include "journal/ui/StatisticsPanel.h"
#include "scales/ScalesRegister.h"

#include <QDateTimeEdit>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTableView>
#include <QTableWidget>
#include <QVBoxLayout>

using namespace Archive;

namespace {

QDateTime dateTimeOf(ReportMoment moment)
{
    return QDateTime(QDate(1899, 12, 30), QTime(0, 0)).addSecs(moment);
}

QStringList codesOf(const QLineEdit *edit)
{
    QStringList codes;
    for (const QString &code : edit->text().split(QLatin1Char(','), Qt::SkipEmptyParts))
        if (!code.trimmed().isEmpty())
            codes << code.trimmed();
    return codes;
}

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
    auto *bar = new QHBoxLayout;
    const QDate today = Clock::now().date();
    m_from = new QDateTimeEdit(QDateTime(today.addDays(-30), QTime(0, 0)));
    m_from->setObjectName(QStringLiteral("ArchiveFrom"));
    m_from->setAccessibleName(QStringLiteral("Начало периода архива"));
    m_from->setCalendarPopup(true);
    m_from->setDisplayFormat(QStringLiteral("dd.MM.yyyy HH:mm"));
    m_to = new QDateTimeEdit(QDateTime(today.addDays(1), QTime(0, 0)));
    m_to->setObjectName(QStringLiteral("ArchiveTo"));
    m_to->setAccessibleName(QStringLiteral("Конец периода архива"));
    m_to->setCalendarPopup(true);
    m_to->setDisplayFormat(QStringLiteral("dd.MM.yyyy HH:mm"));
    m_scales = new QLineEdit;
    m_scales->setObjectName(QStringLiteral("ArchiveScales"));
    m_scales->setAccessibleName(QStringLiteral("Коды весов"));
    m_scales->setPlaceholderText(QStringLiteral("все весы"));
    m_goods = new QLineEdit;
    m_goods->setObjectName(QStringLiteral("ArchiveGoods"));
    m_goods->setAccessibleName(QStringLiteral("Коды товаров"));
    m_goods->setPlaceholderText(QStringLiteral("все товары"));
    m_show = new QPushButton(QStringLiteral("Показать"));
    m_show->setObjectName(QStringLiteral("ArchiveShowButton"));
    m_show->setToolTip(QStringLiteral("Прочитать архив за период"));
    bar->addWidget(new QLabel(QStringLiteral("Архив с")));
    bar->addWidget(m_from);
    bar->addWidget(new QLabel(QStringLiteral("по")));
    bar->addWidget(m_to);
    bar->addWidget(new QLabel(QStringLiteral("Весы:")));
    bar->addWidget(m_scales);
    bar->addWidget(new QLabel(QStringLiteral("Товары:")));
    bar->addWidget(m_goods);
    bar->addWidget(m_show);
    layout->addLayout(bar);
    m_summary = new QLabel;
    m_summary->setObjectName(QStringLiteral("ArchiveSummary"));
    layout->addWidget(m_summary);

    m_tabs = new QTabWidget;
    m_tabs->setObjectName(QStringLiteral("ArchivePages"));
    m_journalGrid = new QTableView;
    m_journalGrid->setObjectName(QStringLiteral("ArchiveJournalGrid"));
    m_journalGrid->setAccessibleName(QStringLiteral("Журнал из архива"));
    m_journal = new JournalGridModel(this);
    m_journalGrid->setModel(m_journal);
    m_tabs->addTab(m_journalGrid, QStringLiteral("Журнал"));
    m_gaps = makeTable(QStringLiteral("ArchiveGapsGrid"), QStringLiteral("Пропуски в журнале"),
                       {QStringLiteral("Весы"), QStringLiteral("Пропущены номера"), QStringLiteral("Количество"),
                        QStringLiteral("После"), QStringLiteral("До"), QString()});
    m_conflicts = makeTable(QStringLiteral("ArchiveConflictsGrid"), QStringLiteral("Конфликты"),
                            {QStringLiteral("Весы"), QStringLiteral("Id"), QStringLiteral("Время"),
                             QStringLiteral("В архиве"), QStringLiteral("Пришло"), QStringLiteral("Откуда")});
    layout->addWidget(m_tabs, 1);
    connect(m_show, &QPushButton::clicked, this, [this] { ShowArchiveButtonClick(); });
}

ArchivePage::~ArchivePage()
{
    m_journal->clear();
    delete m_statistics;
    m_statistics = nullptr;
    // The gap and conflict grids join the tabs only once an archive opens; until then no widget
    // owns them.
    for (QTableWidget *table : {m_gaps, m_conflicts})
        if (!table->parent())
            delete table;
    m_view.reset();
}

void ArchivePage::startup()
{
    // Only the modes that import journals have an archive to show.
    if (!workstationArchive())
        return;
    guarded([this] {
        m_view = std::make_unique<ArchiveJournalView>(appContext().dataFolder);
        m_statistics = new StatisticsPanel(m_view->db(), appContext().dataFolder);
        m_statistics->setObjectName(QStringLiteral("ArchiveStatistics"));
        if (host())
            m_statistics->setProgress(&host()->progress());
        // The statistics of any period come from the summaries; by operator they need the rows.
        m_statistics->setStatisticsSource([this](const StatisticsOptions &options) -> std::optional<StatisticsResult> {
            JournalArchive *archive = workstationArchive();
            if (!archive || options.grouping == StatisticsGrouping::GoodsAndOperator
                || !options.filter.operatorCode.isEmpty())
                return std::nullopt;
            return StatisticsFromSummaries(archive->summaries(m_shown), options);
        });
        m_tabs->addTab(m_statistics, QStringLiteral("Статистика"));
        m_tabs->addTab(m_gaps, QStringLiteral("Пропуски в журнале"));
        m_tabs->addTab(m_conflicts, QStringLiteral("Конфликты"));
    });
}

RowFilter ArchivePage::filter() const
{
    RowFilter f;
    f.from = momentOf(m_from->dateTime());
    f.to = momentOf(m_to->dateTime());
    f.scales = codesOf(m_scales);
    f.goods = codesOf(m_goods);
    return f;
}

void ArchivePage::guarded(const std::function<void()> &action)
{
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
    JournalArchive *archive = workstationArchive();
    if (!archive || !m_view) {
        MessageBox::error(window(), QStringLiteral("Архив"), QStringLiteral("Архив не открыт."));
        return;
    }
    if (m_from->dateTime() >= m_to->dateTime()) {
        MessageBox::error(window(), QStringLiteral("Архив"), QStringLiteral("Конец периода должен быть позже начала."));
        return;
    }
    guarded([&] {
        m_shown = filter();
        SilentProgress silent;
        Progress &progress = host() ? host()->progress() : static_cast<Progress &>(silent);
        // How many rows the period holds, from the summaries (whole hours): a long period is
        // summarised, not listed.
        qint64 rows = 0;
        for (const HourSummary &s : archive->summaries(m_shown))
            rows += s.count + s.withoutWeight;
        m_journal->clear();
        qint64 listed = 0;
        if (rows <= kMostListedRows)
            listed = m_view->fill(*archive, m_shown, progress);
        else
            m_view->fill(*archive, RowFilter{1, 1, {}, {}, {}}, progress); // an empty journal
        m_journal->reload(m_view->db());
        m_summary->setText(rows <= kMostListedRows
                               ? QStringLiteral("В архиве за период: %1 записей").arg(listed)
                               : QStringLiteral("В архиве за период около %1 записей: журнал показывается за период не "
                                                "длиннее %2 записей, статистика — за любой период")
                                     .arg(rows)
                                     .arg(kMostListedRows));
        m_statistics->refresh();
        showGaps(*archive, m_shown);
        showConflicts(*archive, m_shown);
        progress.hideProgressLater();
    });
}

void ArchivePage::showGaps(JournalArchive &archive, const RowFilter &filter)
{
    RowFilter byScale = filter;
    byScale.goods.clear(); // the running numbers are the scale's, whatever it packed
    m_gapList = archive.gaps(byScale);
    m_gaps->setRowCount(int(m_gapList.size()));
    for (int row = 0; row < int(m_gapList.size()); ++row) {
        const NumberGap &gap = m_gapList[size_t(row)];
        const QStringList cells{gap.scalesCode,
                                gap.firstMissing == gap.lastMissing
                                    ? QString::number(gap.firstMissing)
                                    : QStringLiteral("%1–%2").arg(gap.firstMissing).arg(gap.lastMissing),
                                QString::number(gap.missing()), momentText(gap.before), momentText(gap.after)};
        for (int column = 0; column < cells.size(); ++column)
            m_gaps->setItem(row, column, new QTableWidgetItem(cells[column]));
        auto *download = new QPushButton(QStringLiteral("Загрузить"));
        download->setObjectName(QStringLiteral("GapDownloadButton%1").arg(row));
        download->setToolTip(QStringLiteral("Загрузить из весов %1 журнал с %2 по %3")
                                 .arg(gap.scalesCode, momentText(gap.before - 60), momentText(gap.after + 60)));
        connect(download, &QPushButton::clicked, this, [this, row] { DownloadAroundGap(row); });
        m_gaps->setCellWidget(row, 5, download);
    }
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
    if (row < 0 || size_t(row) >= m_gapList.size())
        return;
    const NumberGap gap = m_gapList[size_t(row)];
    QList<qint64> scales;
    for (const ScalesRow &scale : ScalesRegister::rows(Db::mainConnection()))
        if (scale.scalesCode == gap.scalesCode)
            scales << scale.id;
    if (scales.isEmpty()) {
        MessageBox::error(window(), QStringLiteral("Архив"),
                          QStringLiteral("Весы с кодом %1 не зарегистрированы на странице весов.").arg(gap.scalesCode));
        return;
    }
    guarded([&] {
        const QDateTime from = dateTimeOf(gap.before - 60), to = dateTimeOf(gap.after + 60);
        DownloadOptions options;
        options.scales = scales;
        if (appContext().settings)
            applyDownloadSettings(options, *appContext().settings);
        SilentProgress silent;
        Progress &progress = host() ? host()->progress() : static_cast<Progress &>(silent);
        options.cancelled = [&progress] { return progress.cancelRequested(); };
        const std::unique_ptr<Append> archived = beginWorkstationAppend(appContext().mode);
        const DownloadOutcome outcome = DownloadAndImportJournals(Db::mainConnection(), appContext().dataFolder,
                                                                  {from.date(), from.time(), to.date(), to.time()},
                                                                  progress, options, {}, archived.get());
        JournalNotifier::journalImported();
        if (!outcome.problems.isEmpty())
            MessageBox::error(window(), QStringLiteral("Архив"), outcome.problems.join(QLatin1Char('\n')));
        const AppendCounts counts = archived ? archived->counts() : AppendCounts{};
        MessageBox::information(window(), QStringLiteral("Архив"),
                                QStringLiteral("Загружено записей: %1, добавлено в архив: %2.")
                                    .arg(outcome.import.stored)
                                    .arg(counts.added));
    });
    ShowArchiveButtonClick();
}
