#pragma once

#include "archive/JournalArchive.h"

#include <QSqlDatabase>
#include <QString>

// The archive's rows of a period laid out as a working journal: a database of the working
// journal's schema, "ArchiveView.db" in the mode's data folder, that the operator, goods and express
// reports, the journal view and its exports, and the statistics by operator read exactly as they
// read the working journal. It is a copy made for reading, emptied at every fill; the working
// journal itself is never touched.
namespace Archive {

inline constexpr const char *kViewFileName = "ArchiveView.db";

class ArchiveJournalView
{
public:
    // Opens (creating when missing) the view's file in `dataFolder`, "ArchiveView.db" unless
    // named. Throws VesotrekError.
    explicit ArchiveJournalView(const QString &dataFolder, const QString &fileName = QLatin1String(kViewFileName));
    ~ArchiveJournalView();
    ArchiveJournalView(const ArchiveJournalView &) = delete;
    ArchiveJournalView &operator=(const ArchiveJournalView &) = delete;

    QSqlDatabase db() const;

    // Replaces the view's journal with the archive's rows of the filter, in the archive's order
    // (time, scale, id in the scale), with the lists of goods and operators met in them. Returns
    // the number of rows.
    qint64 fill(JournalArchive &archive, const RowFilter &filter, Progress &progress);

    // The connection's name while a view is open.
    static QString connectionName();

private:
    QString m_path;
};

// The text of a moment as the journal holds date-times: "yyyy-mm-dd hh:mm:ss".
std::string journalDateText(ReportMoment moment);

} // namespace Archive
