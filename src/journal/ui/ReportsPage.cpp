#include "journal/ui/ReportsPage.h"

#include <QVBoxLayout>

ReportsPage::ReportsPage(TMainForm *mainForm) : Page(mainForm, QStringLiteral("ReportsSheet"))
{
    new QVBoxLayout(this);
}
