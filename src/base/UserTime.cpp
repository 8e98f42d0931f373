#include "base/UserTime.h"

#include "base/UserFormat.h"

namespace UserTime {

QString longTimeFormat(const QLocale &locale)
{
    const QString format = locale.timeFormat(QLocale::LongFormat);
    // Walk the pattern so that quoted literal text is kept as it stands; an unquoted run of 't'
    // is the zone, and the blanks that joined it to the rest go with it.
    QString kept;
    bool quoted = false;
    for (qsizetype i = 0; i < format.size(); ++i) {
        const QChar c = format.at(i);
        if (c == QLatin1Char('\'')) {
            quoted = !quoted;
            kept += c;
            continue;
        }
        if (quoted || c != QLatin1Char('t')) {
            kept += c;
            continue;
        }
        while (i + 1 < format.size() && format.at(i + 1) == QLatin1Char('t'))
            ++i;
        // A zone in brackets, "(t)", goes with its brackets.
        if (!kept.isEmpty() && (kept.back() == QLatin1Char('(') || kept.back() == QLatin1Char('['))
            && i + 1 < format.size() && (format.at(i + 1) == QLatin1Char(')') || format.at(i + 1) == QLatin1Char(']'))) {
            kept.chop(1);
            ++i;
        }
        // So do the blanks and the comma that joined it to the time: "h:mm:ss AP, t".
        while (!kept.isEmpty() && (kept.back().isSpace() || kept.back() == QLatin1Char(',')))
            kept.chop(1);
        // A zone at the front leaves the blank after it; it goes too.
        if (kept.isEmpty())
            while (i + 1 < format.size() && format.at(i + 1).isSpace())
                ++i;
    }
    kept = kept.trimmed();
    return kept.isEmpty() ? QStringLiteral("HH:mm:ss") : kept;
}

QString dateTimeText(const QDateTime &when, const QLocale &locale)
{
    return locale.toString(when.date(), QLocale::ShortFormat) + QLatin1Char(' ')
           + locale.toString(when.time(), longTimeFormat(locale));
}

QString dateTimeText(const QDateTime &when)
{
    const UserFormat &format = userFormat();
    const QLocale names(format.localeName);
    return names.toString(when.date(), format.shortDateFormat) + QLatin1Char(' ')
           + names.toString(when.time(), format.longTimeFormat);
}

} // namespace UserTime
