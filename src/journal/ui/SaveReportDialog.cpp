/*
 * Turns a report kind, format and period into a save path: the format's dialog settings and a file
 * name proposed from the period feed the save dialog, and a write test on the chosen path decides
 * between returning it and showing an error.
 */
#include "journal/ui/SaveReportDialog.h"

#include "base/ui/MessageBox.h"

namespace SaveReportDialog {

QString askPath(QWidget *parent, ReportKind kind, SaveFormat format, const QDate &startDate, const QTime &startTime,
                const QDate &endDate, const QTime &endTime)
{
    const SaveDialogSettings settings = SaveDialogSettingsFor(format);
    const QString proposed = ProposedReportFileName(kind, startDate, startTime, endDate, endTime);
    const FileDialog::Kind fileKind =
        format == SaveFormat::Json ? FileDialog::Kind::ReportJson : FileDialog::Kind::ReportWorkbook;
    const QString path =
        FileDialog::getSaveFileName(parent, fileKind, settings.title, proposed, settings.filter, settings.defaultSuffix);
    if (path.isEmpty())
        return QString();
    // A failed write test returns empty just as a cancel does, after the message, so a caller sees
    // both the same way.
    if (!SaveWriteTest(path)) {
        MessageBox::error(parent, QString::fromUtf8(kSaveNoAccessCaption), QString::fromUtf8(kSaveNoAccessText));
        return QString();
    }
    return path;
}

} // namespace SaveReportDialog
