#pragma once

#include <QDateTime>
#include <QLocale>
#include <QString>

// Times written for people (log lines, the date of a scale's last upload, the journal's and the
// workbooks' time texts) follow the user's locale but never name a time zone: the locale's long
// time form on Linux ends with the zone ("08:09:59 UTC"), which means nothing to the people who
// read a shop's log and only gets in the way of the columns that hold such texts.
namespace UserTime {

// The locale's long time form (a QLocale/QTime format) with its time-zone part taken out;
// "HH:mm:ss" when nothing is left.
QString longTimeFormat(const QLocale &locale = QLocale::system());

// The locale's short date, a blank and the long time without a zone: "14.12.2026 08:09:59".
QString dateTimeText(const QDateTime &when, const QLocale &locale);
// The same in the user's format (userFormat()), which the command-line tool sets to the window's.
QString dateTimeText(const QDateTime &when);

} // namespace UserTime
