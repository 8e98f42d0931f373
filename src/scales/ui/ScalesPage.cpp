#include "scales/ui/ScalesPage.h"

#include <QVBoxLayout>

ScalesPage::ScalesPage(TMainForm *mainForm) : Page(mainForm, QStringLiteral("ScalesSheet"))
{
    new QVBoxLayout(this);
}
