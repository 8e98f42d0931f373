/*
 * Reads and writes the program's INI settings file through typed getters that fall back to
 * defaults on missing or non-numeric values. Every setter goes through write(), which syncs the
 * file after storing the value.
 */
#include "base/AppSettings.h"

AppSettings::AppSettings(const QString &filePath)
    : m_settings(std::make_unique<QSettings>(filePath, QSettings::IniFormat))
{
}

int AppSettings::refreshPeriod() const
{
    bool ok = false;
    const int value = m_settings->value(QStringLiteral("Refresh/Period"), 0).toInt(&ok);
    // A missing or non-numeric period reads as 0, refresh off.
    return ok ? value : 0;
}

int AppSettings::positiveValue(const QString &key, int defaultValue) const
{
    bool ok = false;
    const int value = m_settings->value(key).toInt(&ok);
    // A missing key also fails toInt, so it gives defaultValue just as a zero or negative value
    // does.
    return ok && value > 0 ? value : defaultValue;
}

void AppSettings::setRefreshPeriod(int seconds)
{
    write(QStringLiteral("Refresh/Period"), seconds);
}

int AppSettings::enableLogReadOrInitialise()
{
    bool ok = false;
    int value = m_settings->value(QStringLiteral("Global/EnableLog"), -1).toInt(&ok);
    // -1 stands for an absent key; a non-numeric value is treated the same.
    if (!ok)
        value = -1;
    // A missing, unreadable or stored -1 value is rewritten as 1, so later runs read 1 back.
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

std::optional<SavedWindowGeometry> AppSettings::windowGeometry() const
{
    int values[4] = {};
    const char *const keys[4] = {"Window/Left", "Window/Top", "Window/Width", "Window/Height"};
    for (int i = 0; i < 4; ++i) {
        bool ok = false;
        values[i] = m_settings->value(QLatin1String(keys[i])).toInt(&ok);
        if (!ok)
            return std::nullopt;
    }
    if (values[2] <= 0 || values[3] <= 0)
        return std::nullopt;
    SavedWindowGeometry geometry;
    geometry.rect = QRect(values[0], values[1], values[2], values[3]);
    // A missing Maximized key counts as not maximised.
    geometry.maximized = m_settings->value(QStringLiteral("Window/Maximized"), 0).toInt() != 0;
    return geometry;
}

void AppSettings::setWindowGeometry(const SavedWindowGeometry &geometry)
{
    // The first four values are stored without syncing; the final write() syncs them together with
    // Maximized.
    m_settings->setValue(QStringLiteral("Window/Left"), geometry.rect.x());
    m_settings->setValue(QStringLiteral("Window/Top"), geometry.rect.y());
    m_settings->setValue(QStringLiteral("Window/Width"), geometry.rect.width());
    m_settings->setValue(QStringLiteral("Window/Height"), geometry.rect.height());
    write(QStringLiteral("Window/Maximized"), geometry.maximized ? 1 : 0);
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
    // Syncing here is what makes each write reach the file at once rather than when the object is
    // destroyed.
    m_settings->sync();
}
