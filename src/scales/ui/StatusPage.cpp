#include "scales/ui/StatusPage.h"

#include <QVBoxLayout>

StatusPage::StatusPage(TMainForm *mainForm) : Page(mainForm, QStringLiteral("ScalesStatusSheet"))
{
    new QVBoxLayout(this);
}
