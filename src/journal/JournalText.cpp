/*
 * Turns grams, ratios and seconds into decimal texts with the user's separator, and reads journal
 * date-time texts into ReportMoment seconds. The readers read digits and separators at a moving
 * position and fail on anything unexpected. A date is checked against its month's length, counted
 * in days from 1970-01-01, moved to the 1899-12-30 zero point, then multiplied by 86400 with the
 * time of day added. Any failure gives 0, the same value as no date.
 */
#include "journal/JournalText.h"

#include <QDateTime>

#include <cmath>
#include <cstdio>
#include <optional>

namespace {

// Days from 1970-01-01 of a proleptic Gregorian date.
qint64 daysFromCivil(qint64 y, unsigned m, unsigned d)
{
    // Years are counted from March, so the leap day falls last in a year. Traced for 1970-01-01:
    // year 1969, era 4, yoe 369, doy 306, doe 135080, and 4·146097 + 135080 − 719468 = 0.
    y -= m <= 2;
    const qint64 era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = static_cast<unsigned>(y - era * 400);
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<qint64>(doe) - 719468;
}

// This is -25569 days, so 1970-01-01 00:00 becomes 25569 × 86400 seconds.
const qint64 kZeroPointDays = daysFromCivil(1899, 12, 30);

bool leapYear(int y)
{
    return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
}

int daysInMonth(int y, int m)
{
    static const int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return m == 2 && leapYear(y) ? 29 : days[m - 1];
}

// Reads 1..maxDigits decimal digits at pos.
bool readNumber(std::string_view s, size_t &pos, int minDigits, int maxDigits, int &value)
{
    int count = 0;
    value = 0;
    // Reading stops after maxDigits even when more digits follow. A year of 20240 therefore fails
    // at the next separator check.
    while (pos < s.size() && count < maxDigits && s[pos] >= '0' && s[pos] <= '9') {
        value = value * 10 + (s[pos] - '0');
        ++pos;
        ++count;
    }
    return count >= minDigits;
}

bool readSeparator(std::string_view s, size_t &pos, std::string_view sep)
{
    if (s.substr(pos, sep.size()) != sep)
        return false;
    pos += sep.size();
    return true;
}

// An optional " h<sep>m[<sep>s]" at pos, to the end of the text.
bool readTime(std::string_view s, size_t pos, std::string_view sep, int &seconds)
{
    seconds = 0;
    if (pos == s.size())
        return true;
    if (s[pos] != ' ')
        return false;
    ++pos;
    int h = 0, m = 0, sec = 0;
    if (!readNumber(s, pos, 1, 2, h) || !readSeparator(s, pos, sep) || !readNumber(s, pos, 1, 2, m))
        return false;
    if (pos < s.size()) {
        if (!readSeparator(s, pos, sep) || !readNumber(s, pos, 1, 2, sec))
            return false;
    }
    // The whole rest of the text must be used: trailing characters or an hour of 24 make the date
    // unreadable.
    if (pos != s.size() || h > 23 || m > 59 || sec > 59)
        return false;
    seconds = h * 3600 + m * 60 + sec;
    return true;
}

ReportMoment moment(int y, int m, int d, int seconds)
{
    // An impossible day such as 31 February, or 29 February 2023, gives 0 like unreadable text.
    if (y < 1 || m < 1 || m > 12 || d < 1 || d > daysInMonth(y, m))
        return 0;
    return (daysFromCivil(y, unsigned(m), unsigned(d)) - kZeroPointDays) * 86400 + seconds;
}

ReportMoment readIsoDate(std::string_view s, std::string_view timeSep)
{
    size_t pos = 0;
    int y = 0, m = 0, d = 0, seconds = 0;
    if (!readNumber(s, pos, 4, 4, y) || !readSeparator(s, pos, "-") || !readNumber(s, pos, 1, 2, m)
        || !readSeparator(s, pos, "-") || !readNumber(s, pos, 1, 2, d) || !readTime(s, pos, timeSep, seconds))
        return 0;
    return moment(y, m, d, seconds);
}

ReportMoment readDottedDate(std::string_view s)
{
    size_t pos = 0;
    int y = 0, m = 0, d = 0, seconds = 0;
    if (!readNumber(s, pos, 1, 2, d) || !readSeparator(s, pos, ".") || !readNumber(s, pos, 1, 2, m)
        || !readSeparator(s, pos, ".") || !readNumber(s, pos, 4, 4, y) || !readTime(s, pos, ":", seconds))
        return 0;
    return moment(y, m, d, seconds);
}

} // namespace

void appendGramsToKgText(std::string &out, qint64 grams, std::string_view separator)
{
    char buffer[32];
    // Work on the magnitude so the sign is written once, before the quotient.
    const bool negative = grams < 0;
    // Negating in unsigned arithmetic also covers the most negative qint64, whose magnitude a
    // signed negation cannot hold. -1500 gives remainder 500 and quotient 1, written as "-1", the
    // separator, then "500".
    quint64 magnitude = negative ? quint64(0) - quint64(grams) : quint64(grams);
    const unsigned remainder = unsigned(magnitude % 1000);
    quint64 quotient = magnitude / 1000;
    char *end = buffer + sizeof buffer;
    char *p = end;
    do {
        *--p = char('0' + quotient % 10);
        quotient /= 10;
    } while (quotient != 0);
    if (negative)
        *--p = '-';
    out.append(p, size_t(end - p));
    out.append(separator);
    const char digits[3] = {char('0' + remainder / 100), char('0' + remainder / 10 % 10), char('0' + remainder % 10)};
    out.append(digits, 3);
}

QString GramsToKgText(qint64 grams)
{
    std::string text;
    appendGramsToKgText(text, grams, decimalSeparatorUtf8());
    return QString::fromStdString(text);
}

qint64 roundHalfEven(double value)
{
    // std::nearbyint rounds in the current mode, which is to nearest, halves to even.
    return static_cast<qint64>(std::nearbyint(value));
}

void appendTwoDecimalsText(std::string &out, double value, std::string_view separator)
{
    // Rounded to hundredths, then written by %.15g without trailing zeros: 12.5 gives "12.5" and
    // 33.333 gives "33.33". The point is then replaced by the separator.
    const double rounded = std::nearbyint(value * 100.0) / 100.0;
    char buffer[40];
    const int n = std::snprintf(buffer, sizeof buffer, "%.15g", rounded);
    for (int i = 0; i < n; ++i) {
        if (buffer[i] == '.')
            out.append(separator);
        else
            out += buffer[i];
    }
}

QString TwoDecimalsText(double value)
{
    std::string text;
    appendTwoDecimalsText(text, value, decimalSeparatorUtf8());
    return QString::fromStdString(text);
}

QString PercentText(qint64 count, qint64 n)
{
    return TwoDecimalsText(double(count) / double(n) * 100.0);
}

QString MinutesPerRegText(qint64 secondsPerReg)
{
    return TwoDecimalsText(double(secondsPerReg) / 60.0);
}

QString HoursText(qint64 seconds)
{
    // An hour is 100 hundredths of 36 seconds each, so 5400 s gives 150 hundredths.
    const qint64 hundredths = roundHalfEven(double(seconds) / 36.0);
    const qint64 whole = hundredths / 100;
    const qint64 fraction = qAbs(hundredths % 100);
    // The minus is added only when whole is 0, since a negative whole prints its own sign. -50 s
    // gives -1 hundredth, whole 0, so "-0,01"; -5400 s gives "-1,50".
    QString text = (hundredths < 0 && whole == 0 ? QStringLiteral("-") : QString()) + QString::number(whole)
                   + userFormat().decimalSeparator + QStringLiteral("%1").arg(fraction, 2, 10, QLatin1Char('0'));
    return text;
}

ReportMoment ReadReportDateTime(std::string_view text, std::string_view timeSeparator)
{
    return readIsoDate(text, timeSeparator);
}

ReportMoment ReadReportDateTime(const QString &text)
{
    const std::string bytes = text.toStdString();
    return readIsoDate(bytes, timeSeparatorUtf8());
}

ReportMoment ParseReportDateTime(std::string_view text)
{
    const ReportMoment dotted = readDottedDate(text);
    // A text that fails the dotted form, or names an impossible date in it, is tried again as ISO
    // with colons.
    return dotted != 0 ? dotted : readIsoDate(text, ":");
}

ReportMoment ParseReportDateTime(const QString &text)
{
    return ParseReportDateTime(text.toStdString());
}

QString RegsDateText(const QDateTime &when)
{
    QString text = when.date().toString(QStringLiteral("yyyy-MM-dd"));
    if (when.time() != QTime(0, 0))
        text += QLatin1Char(' ') + when.time().toString(userFormat().longTimeFormat);
    return text;
}
