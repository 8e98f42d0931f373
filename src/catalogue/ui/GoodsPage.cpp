#include "catalogue/ui/GoodsPage.h"

#include <QVBoxLayout>

GoodsPage::GoodsPage(TMainForm *mainForm) : Page(mainForm, QStringLiteral("GoodsSheet"))
{
    new QVBoxLayout(this);
}
