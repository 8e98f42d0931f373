#include "catalogue/ui/TasksPage.h"

#include <QVBoxLayout>

TasksPage::TasksPage(TMainForm *mainForm) : Page(mainForm, QStringLiteral("TaskSheet"))
{
    new QVBoxLayout(this);
}
