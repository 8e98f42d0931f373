#include "base/ui/Page.h"

Page::Page(TMainForm *mainForm, const QString &objectName) : m_mainForm(mainForm)
{
    setObjectName(objectName);
}
