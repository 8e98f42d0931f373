#pragma once

#include "archive/JournalArchive.h"
#include "base/ui/Page.h"

#include <memory>

class JournalGridModel;
class QDateTimeEdit;
class QLabel;
class QLineEdit;
class QPushButton;
class QTableView;
class QTableWidget;
class QTabWidget;
class StatisticsPanel;

namespace Archive {
class ArchiveJournalView;
}

// The reports' second source, "Архив": the workstation's archive over a period of its own, with
// scale and goods filters. Its sub-pages show the archived journal of the period (when it is not
// too long to list), the statistics with their batches (from the per-hour summaries, so a year
// takes no longer than a day), the gaps in the scales' running numbers with a one-click download
// of the period around each, and the conflicts kept apart.
class ArchivePage : public Page
{
    Q_OBJECT
public:
    explicit ArchivePage(PageHost *host);
    ~ArchivePage() override;

    void startup() override;

    // The most rows the journal sub-page lists; longer periods are told to narrow the period.
    static constexpr qint64 kMostListedRows = 1000000;

    // Reads the archive for the filter shown (the "Показать" button).
    void ShowArchiveButtonClick();
    // Downloads, from the scale of the gap in the given row of the gaps grid, the period from a
    // minute before the gap to a minute after it, into the journal and the archive.
    void DownloadAroundGap(int row);

    Archive::RowFilter filter() const;
    StatisticsPanel *statistics() const { return m_statistics; }

private:
    void showGaps(Archive::JournalArchive &archive, const Archive::RowFilter &filter);
    void showConflicts(Archive::JournalArchive &archive, const Archive::RowFilter &filter);
    void guarded(const std::function<void()> &action);

    QDateTimeEdit *m_from = nullptr;
    QDateTimeEdit *m_to = nullptr;
    QLineEdit *m_scales = nullptr;
    QLineEdit *m_goods = nullptr;
    QPushButton *m_show = nullptr;
    QLabel *m_summary = nullptr;
    QTabWidget *m_tabs = nullptr;
    QTableView *m_journalGrid = nullptr;
    JournalGridModel *m_journal = nullptr;
    StatisticsPanel *m_statistics = nullptr;
    QTableWidget *m_gaps = nullptr;
    QTableWidget *m_conflicts = nullptr;
    std::unique_ptr<Archive::ArchiveJournalView> m_view;
    std::vector<Archive::NumberGap> m_gapList;
    Archive::RowFilter m_shown;
};
