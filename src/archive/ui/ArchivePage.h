#pragma once

#include "archive/JournalArchive.h"
#include "base/ui/Page.h"

class ArchivePeriodPanel;
class QLabel;
class QLineEdit;
class QPushButton;
class QSpinBox;
class QTableWidget;
class QTabWidget;

// The care of the workstation's archive ("Архив"): what it holds, how long it keeps rows (the
// retention setting, and a purge of what is older), the gaps in the scales' running numbers over
// a period with a one-click download of the period around each, and the conflicts kept apart.
// The archive's journal, reports and statistics are read on the reports page (source "Архив").
class ArchivePage : public Page
{
    Q_OBJECT
public:
    explicit ArchivePage(PageHost *host);

    void startup() override;
    void pageEntered() override;

    // Reads the gaps and conflicts of the period shown (the "Показать" button).
    void ShowArchiveButtonClick();
    // Downloads, from the scale of the gap in the given row of the gaps grid, the period from a
    // minute before the gap to a minute after it, into the journal and the archive.
    void DownloadAroundGap(int row);
    // Stores the months typed ("Сохранить"), with the reason typed, in the archive.
    void SaveRetentionButtonClick();
    // Removes, after a question, what is older than the retention setting.
    void PurgeArchiveButtonClick();

    Archive::RowFilter filter() const;

private:
    void showStatus();
    void showGaps(Archive::JournalArchive &archive, const Archive::RowFilter &filter);
    void showConflicts(Archive::JournalArchive &archive, const Archive::RowFilter &filter);
    void guarded(const std::function<void()> &action);

    ArchivePeriodPanel *m_period = nullptr;
    QLabel *m_summary = nullptr;
    QSpinBox *m_retention = nullptr;
    QLineEdit *m_reason = nullptr;
    QPushButton *m_saveRetention = nullptr;
    QPushButton *m_purge = nullptr;
    QTabWidget *m_tabs = nullptr;
    QTableWidget *m_gaps = nullptr;
    QTableWidget *m_conflicts = nullptr;
    std::vector<Archive::NumberGap> m_gapList;
};
