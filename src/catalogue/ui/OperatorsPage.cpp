#include "catalogue/ui/OperatorsPage.h"

#include <QVBoxLayout>

OperatorsPage::OperatorsPage(TMainForm *mainForm) : Page(mainForm, QStringLiteral("OperatorsSheet"))
{
    new QVBoxLayout(this);
}
