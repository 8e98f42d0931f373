#include "base/AppSettings.h"

AppSettings::AppSettings(const QString &filePath)
    : m_settings(std::make_unique<QSettings>(filePath, QSettings::IniFormat))
{
}

int AppSettings::refreshPeriod() const
{
    bool ok = false;
    const int value = m_settings->value(QStringLiteral("Refresh/Period"), 0).toInt(&ok);
    return ok ? value : 0;
}

void AppSettings::setRefreshPeriod(int seconds)
{
    write(QStringLiteral("Refresh/Period"), seconds);
}

int AppSettings::enableLogReadOrInitialise()
{
    bool ok = false;
    int value = m_settings->value(QStringLiteral("Global/EnableLog"), -1).toInt(&ok);
    if (!ok)
        value = -1;
    if (value == -1) {
        write(QStringLiteral("Global/EnableLog"), 1);
        value = 1;
    }
    return value;
}

QString AppSettings::lastPath() const
{
    return m_settings->value(QStringLiteral("Settings/LastPath")).toString();
}

void AppSettings::setLastPath(const QString &path)
{
    write(QStringLiteral("Settings/LastPath"), path);
}

QString AppSettings::lastFolder(const QString &kind) const
{
    return m_settings->value(QStringLiteral("Folders/") + kind).toString();
}

void AppSettings::setLastFolder(const QString &kind, const QString &folder)
{
    write(QStringLiteral("Folders/") + kind, folder);
}

void AppSettings::write(const QString &key, const QVariant &value)
{
    m_settings->setValue(key, value);
    m_settings->sync();
}
