/*
 * Holds the process-wide user number and time format, built from the system locale on first use
 * and replaceable through setUserFormat or setUserLocale. Next to the QString form it keeps the
 * decimal and time separators as UTF-8 std::string, so callers get them without converting.
 */
#include "base/UserFormat.h"

#include "base/UserTime.h"

namespace {

struct FormatState {
    UserFormat format;
    std::string decimalUtf8;
    std::string timeUtf8;

    // set keeps the UTF-8 copies in step with format; assigning format alone would leave them
    // stale.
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
        f.set(UserFormat::fromLocale(QLocale::system()));
        return f;
    }();
    return s;
}

} // namespace

UserFormat UserFormat::fromLocale(const QLocale &locale)
{
    UserFormat format;
    format.decimalSeparator = locale.decimalPoint();
    // An empty decimal point from the locale falls back to a comma.
    if (format.decimalSeparator.isEmpty())
        format.decimalSeparator = QStringLiteral(",");
    // The long time form without a time zone (a zone makes no sense in a stored text).
    const QString longTime = UserTime::longTimeFormat(locale);
    format.longTimeFormat = longTime;
    // The separator is what follows the hours in that form.
    format.timeSeparator = QStringLiteral(":");
    // Example: "HH.mm.ss" finds h at 0, the loop stops at 2 on '.', which is not a letter, so the
    // separator becomes '.'. With no h, or a letter or the end right after the hours, it stays
    // ":".
    const qsizetype h = longTime.indexOf(QLatin1Char('h'), 0, Qt::CaseInsensitive);
    if (h >= 0) {
        qsizetype i = h;
        // Lower-casing lets "H" count as an hours letter too.
        while (i < longTime.size() && longTime.at(i).toLower() == QLatin1Char('h'))
            ++i;
        if (i < longTime.size() && !longTime.at(i).isLetter())
            format.timeSeparator = longTime.at(i);
    }
    return format;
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
    setUserLocale(QLocale::system());
}

const std::string &decimalSeparatorUtf8()
{
    // Returns a reference into the shared state, so a later setUserFormat changes what it refers
    // to.
    return state().decimalUtf8;
}

const std::string &timeSeparatorUtf8()
{
    return state().timeUtf8;
}
