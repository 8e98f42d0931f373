#include "output/ui/SpreadsheetUi.h"

#include "app/ui/MessageBox.h"
#include "output/Spreadsheet.h"

#include <QDesktopServices>
#include <QPointer>
#include <QUrl>
#include <QWidget>

namespace SpreadsheetUi {

void installOpener(QWidget *window)
{
    if (qEnvironmentVariableIsSet("VESOTREK_TEST"))
        return;
    QPointer<QWidget> parent(window);
    Spreadsheet::setOpener([parent](const QString &path) {
        if (QDesktopServices::openUrl(QUrl::fromLocalFile(path)))
            return true;
        MessageBox::information(parent, QString::fromUtf8(Spreadsheet::kWhereIsFileCaption), Spreadsheet::whereIsFileText(path));
        return false;
    });
}

void showError(QWidget *parent, const SpreadsheetError &error)
{
    MessageBox::error(parent, error.caption(), error.text());
}

} // namespace SpreadsheetUi
