#include "base/ui/ViewState.h"

#include "base/AppContext.h"

#include <QSettings>

namespace {

// A second reader of the mode's settings file: Qt shares one cache per file within a process, so
// it sees and keeps what AppSettings writes.
std::unique_ptr<QSettings> settingsFile()
{
    if (!appContext().settings)
        return nullptr;
    return std::make_unique<QSettings>(appContext().settings->filePath(), QSettings::IniFormat);
}

} // namespace

QVariant LoadViewState(const QString &name)
{
    const std::unique_ptr<QSettings> settings = settingsFile();
    return settings ? settings->value(QStringLiteral("Views/") + name) : QVariant();
}

void SaveViewState(const QString &name, const QVariant &state)
{
    const std::unique_ptr<QSettings> settings = settingsFile();
    if (!settings)
        return;
    settings->setValue(QStringLiteral("Views/") + name, state);
    settings->sync();
}
