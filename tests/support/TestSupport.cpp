#include "TestSupport.h"

#include "base/DataFolder.h"

TempAppData::TempAppData()
    : m_previous(qgetenv("LocalAppData")), m_hadPrevious(qEnvironmentVariableIsSet("LocalAppData"))
{
    qputenv("LocalAppData", QFile::encodeName(m_dir.path()));
}

TempAppData::~TempAppData()
{
    if (m_hadPrevious)
        qputenv("LocalAppData", m_previous);
    else
        qunsetenv("LocalAppData");
}

QString TempAppData::dataFolder(int mode) const
{
    return dataFolderFor(static_cast<WorkMode>(mode));
}

QString fixturePath(const QString &name)
{
    return QStringLiteral(VESOTREK_TEST_FIXTURES "/") + name;
}
