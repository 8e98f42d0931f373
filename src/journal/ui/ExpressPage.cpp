#include "journal/ui/ExpressPage.h"

#include <QVBoxLayout>

ExpressPage::ExpressPage(TMainForm *mainForm) : Page(mainForm, QStringLiteral("ExpressReportSheet"))
{
    new QVBoxLayout(this);
}
