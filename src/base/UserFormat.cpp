#include "base/UserFormat.h"

#include "base/UserTime.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QSettings>
#include <QTemporaryDir>
#include <QTimeZone>

namespace {

struct FormatState {
    UserFormat format;
    std::string decimalUtf8;
    std::string timeUtf8;

    void set(const UserFormat &f)
    {
        format = f;
        decimalUtf8 = f.decimalSeparator.toStdString();
        timeUtf8 = f.timeSeparator.toStdString();
    }
};

FormatState &state()
{
    static FormatState s = [] {
        FormatState f;
        f.set(UserFormat::system());
        return f;
    }();
    return s;
}

} // namespace

UserFormat UserFormat::fromLocale(const QLocale &locale)
{
    UserFormat format;
    format.decimalSeparator = locale.decimalPoint();
    if (format.decimalSeparator.isEmpty())
        format.decimalSeparator = QStringLiteral(",");
    // The long time form without a time zone (a zone makes no sense in a stored text).
    const QString longTime = UserTime::longTimeFormat(locale);
    format.longTimeFormat = longTime;
    // The separator is what follows the hours in that form.
    format.timeSeparator = QStringLiteral(":");
    const qsizetype h = longTime.indexOf(QLatin1Char('h'), 0, Qt::CaseInsensitive);
    if (h >= 0) {
        qsizetype i = h;
        while (i < longTime.size() && longTime.at(i).toLower() == QLatin1Char('h'))
            ++i;
        if (i < longTime.size() && !longTime.at(i).isLetter())
            format.timeSeparator = longTime.at(i);
    }
    format.shortDateFormat = locale.dateFormat(QLocale::ShortFormat);
    format.localeName = locale.name();
    return format;
}

UserFormat UserFormat::system()
{
    UserFormat format = fromLocale(QLocale::system());
    format.timeZoneId = QString::fromUtf8(QTimeZone::systemTimeZoneId());
    return format;
}

UserFormat UserFormat::russian()
{
    return fromLocale(QLocale(QLocale::Russian, QLocale::Russia));
}

const UserFormat &userFormat()
{
    return state().format;
}

void setUserFormat(const UserFormat &format)
{
    state().set(format);
}

void setUserLocale(const QLocale &locale)
{
    setUserFormat(UserFormat::fromLocale(locale));
}

void resetUserFormat()
{
    setUserFormat(UserFormat::system());
}

const std::string &decimalSeparatorUtf8()
{
    return state().decimalUtf8;
}

const std::string &timeSeparatorUtf8()
{
    return state().timeUtf8;
}

namespace {

const QString kGroup = QStringLiteral("UserFormat");
// A format text is a handful of characters; anything longer is not a format this program wrote.
constexpr qsizetype kLongestFormatText = 64;
constexpr qint64 kLargestFormatFile = 16 * 1024;

struct FormatKey {
    const char *name;
    QString UserFormat::*field;
    bool required;
};
const FormatKey kKeys[] = {{"DecimalSeparator", &UserFormat::decimalSeparator, true},
                           {"TimeSeparator", &UserFormat::timeSeparator, true},
                           {"LongTimeFormat", &UserFormat::longTimeFormat, true},
                           {"ShortDateFormat", &UserFormat::shortDateFormat, true},
                           {"Locale", &UserFormat::localeName, true},
                           {"TimeZone", &UserFormat::timeZoneId, false}};

} // namespace

bool saveUserFormat(const UserFormat &format, const QString &path)
{
    if (const std::optional<UserFormat> kept = loadUserFormat(path); kept && *kept == format)
        return true;
    // QSettings writes the INI text with its quoting; it is made in a folder of its own and then
    // put in place whole, so a reader never sees half a file.
    QTemporaryDir scratch;
    if (!scratch.isValid())
        return false;
    const QString draft = scratch.filePath(QStringLiteral("UserFormat.ini"));
    {
        QSettings settings(draft, QSettings::IniFormat);
        settings.beginGroup(kGroup);
        for (const FormatKey &key : kKeys)
            settings.setValue(QLatin1String(key.name), format.*key.field);
        settings.endGroup();
        settings.sync();
        if (settings.status() != QSettings::NoError)
            return false;
    }
    QFile written(draft);
    if (!written.open(QIODevice::ReadOnly) || !QDir().mkpath(QFileInfo(path).absolutePath()))
        return false;
    QSaveFile target(path);
    if (!target.open(QIODevice::WriteOnly) || target.write(written.readAll()) < 0)
        return false;
    return target.commit();
}

std::optional<UserFormat> loadUserFormat(const QString &path)
{
    const QFileInfo info(path);
    if (!info.isFile() || info.size() > kLargestFormatFile)
        return std::nullopt;
    QSettings settings(path, QSettings::IniFormat);
    if (settings.status() != QSettings::NoError)
        return std::nullopt;
    settings.beginGroup(kGroup);
    UserFormat format;
    for (const FormatKey &key : kKeys) {
        const QVariant value = settings.value(QLatin1String(key.name), QString());
        if (value.typeId() != QMetaType::QString)
            return std::nullopt;
        const QString text = value.toString();
        if ((key.required && text.isEmpty()) || text.size() > kLongestFormatText)
            return std::nullopt;
        format.*key.field = text;
    }
    // A separator that is a digit would make every number unreadable.
    for (const QString &separator : {format.decimalSeparator, format.timeSeparator})
        for (const QChar c : separator)
            if (c.isDigit())
                return std::nullopt;
    // A zone this system does not know would turn every local time into UTC.
    if (!format.timeZoneId.isEmpty() && !QTimeZone(format.timeZoneId.toUtf8()).isValid())
        format.timeZoneId.clear();
    return format;
}
