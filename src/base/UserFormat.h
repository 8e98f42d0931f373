#pragma once

#include <QLocale>
#include <QString>

#include <optional>
#include <string>

// The user's number and time format, which every text for people follows: the journal's kilogram
// and time texts, the reports, the workbooks' number formats and date cells, the logs. It is the
// system locale's, read once on first use; tests (and anything else that must be repeatable) set
// it. The window's start keeps a copy in the workstation's folder, so that the command-line tool,
// which cron starts with no locale at all, writes the same texts as the window.
struct UserFormat {
    QString decimalSeparator; // "," in the Russian locale
    QString timeSeparator;    // ":" in the Russian locale
    QString longTimeFormat;   // a QTime format without a time zone, e.g. "HH:mm:ss"
    QString shortDateFormat;  // a QDate format, "dd.MM.yyyy" in the Russian locale
    QString localeName;       // whose names fill those forms (AM/PM), "ru_RU"
    QString timeZoneId;       // the zone local times are told in ("Europe/Moscow"); empty: the system's

    // The decimal separator as one character, for the spreadsheet layer's number texts.
    QChar decimal() const { return decimalSeparator.isEmpty() ? QLatin1Char(',') : decimalSeparator.at(0); }

    static UserFormat fromLocale(const QLocale &locale); // no time zone of its own
    // The system locale's, in the system's time zone: what the window follows.
    static UserFormat system();
    // The format of the program's own language, for a run that has no user's format to follow.
    static UserFormat russian();

    bool operator==(const UserFormat &) const = default;
};

const UserFormat &userFormat();
void setUserFormat(const UserFormat &format);
void setUserLocale(const QLocale &locale);
void resetUserFormat(); // back to UserFormat::system()

// The copy the window's start keeps of its format (an INI file), written only when it changed,
// under a temporary name and renamed into place. Reading gives nothing for a missing file or one
// that does not hold a whole format.
bool saveUserFormat(const UserFormat &format, const QString &path);
std::optional<UserFormat> loadUserFormat(const QString &path);

// The separators as UTF-8 bytes, for the byte-level hot paths.
const std::string &decimalSeparatorUtf8();
const std::string &timeSeparatorUtf8();
