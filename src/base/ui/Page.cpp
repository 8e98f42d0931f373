/*
 * Stores the host that pages reach through host() and sets the page's object name.
 */
#include "base/ui/Page.h"

Page::Page(PageHost *host, const QString &objectName) : m_host(host)
{
    setObjectName(objectName);
}
