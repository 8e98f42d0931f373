#pragma once

#include <QRect>
#include <QSettings>
#include <QString>

#include <memory>
#include <optional>

// The main window's place as it was when the program last closed: its frame-less geometry in
// the normal state and whether it was maximised.
struct SavedWindowGeometry {
    QRect rect;
    bool maximized = false;
};

// "Settings.ini" of the data folder. One object stays open for the whole run and every write
// reaches the file at once.
class AppSettings
{
public:
    explicit AppSettings(const QString &filePath);

    int refreshPeriod() const; // [Refresh] Period, seconds, 0 = off
    void setRefreshPeriod(int seconds);
    // [Global] EnableLog; when absent, 1 is written and used.
    int enableLogReadOrInitialise();
    QString lastPath() const; // [Settings] LastPath
    void setLastPath(const QString &path);
    // [Window] Left, Top, Width, Height, Maximized; nothing when absent or not whole numbers
    // with a positive size (an edited or damaged file gives the default placement).
    std::optional<SavedWindowGeometry> windowGeometry() const;
    void setWindowGeometry(const SavedWindowGeometry &geometry);
    // [Folders] <kind>: the folder where a file of that kind was last chosen in a dialog.
    QString lastFolder(const QString &kind) const;
    void setLastFolder(const QString &kind, const QString &folder);

    // A whole number above zero at `key` ("Section/Name"); else `defaultValue`.
    int positiveValue(const QString &key, int defaultValue) const;

    QString filePath() const { return m_settings->fileName(); }

private:
    void write(const QString &key, const QVariant &value);
    std::unique_ptr<QSettings> m_settings;
};
