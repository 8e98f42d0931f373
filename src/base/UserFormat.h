#pragma once

#include <QLocale>
#include <QString>

#include <string>

// The user's number and time format, which every text for people follows: the journal's kilogram
// and time texts, the reports, the workbooks' number formats and date cells. It is the system
// locale's, read once on first use; tests (and anything else that must be repeatable) set it.
struct UserFormat {
    QString decimalSeparator; // "," in the Russian locale
    QString timeSeparator;    // ":" in the Russian locale
    QString longTimeFormat;   // a QTime format without a time zone, e.g. "HH:mm:ss"

    // The decimal separator as one character, for the spreadsheet layer's number texts.
    QChar decimal() const { return decimalSeparator.isEmpty() ? QLatin1Char(',') : decimalSeparator.at(0); }

    static UserFormat fromLocale(const QLocale &locale);
};

const UserFormat &userFormat();
void setUserFormat(const UserFormat &format);
void setUserLocale(const QLocale &locale);
void resetUserFormat(); // back to QLocale::system()

// The separators as UTF-8 bytes, for the byte-level hot paths.
const std::string &decimalSeparatorUtf8();
const std::string &timeSeparatorUtf8();
