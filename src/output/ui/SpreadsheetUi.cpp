/*
 * Connects the spreadsheet core to the desktop: it installs a file opener and shows message boxes
 * for the core's errors and for where a file lies.
 */
#include "output/ui/SpreadsheetUi.h"

#include "base/ui/MessageBox.h"
#include "output/Spreadsheet.h"

#include <QDesktopServices>
#include <QUrl>
#include <QWidget>

namespace SpreadsheetUi {

void installOpener(QWidget *window)
{
    // Under VESOTREK_TEST the core's own opener stays in place; otherwise the opener returns
    // whether the desktop opened the local file URL.
    if (qEnvironmentVariableIsSet("VESOTREK_TEST"))
        return;
    Q_UNUSED(window);
    Spreadsheet::setOpener([](const QString &path) { return QDesktopServices::openUrl(QUrl::fromLocalFile(path)); });
}

void showError(QWidget *parent, const SpreadsheetError &error)
{
    MessageBox::error(parent, error.caption(), error.text());
}

void tellWhereFileIs(QWidget *parent, const QString &path)
{
    MessageBox::information(parent, QString::fromUtf8(Spreadsheet::kWhereIsFileCaption),
                            Spreadsheet::whereIsFileText(path));
}

} // namespace SpreadsheetUi
