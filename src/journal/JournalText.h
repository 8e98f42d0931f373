#pragma once

#include "base/UserFormat.h"

#include <QString>
#include <QTime>

#include <string>
#include <string_view>

// Text forms shared by the journal imports and the reports: kilogram texts, percent and hour
// texts, and the two readings of a journal date-time text, all in the user's format.

// Whole grams as kilograms: quotient by 1000, the decimal separator, the remainder with three
// digits. A negative weight carries its sign once: -1500 gives "-1,500", -50 gives "-0,050".
QString GramsToKgText(qint64 grams);
// The same, appended as UTF-8 to a byte buffer (the import writes 2 million of them).
void appendGramsToKgText(std::string &out, qint64 grams, std::string_view separator);

// Rounds to the nearest integer, halves to even.
qint64 roundHalfEven(double value);
// v rounded to two decimals (halves to even) in the shortest general form with the user's
// decimal separator: 0, 50, 12,5, 33,33.
QString TwoDecimalsText(double value);
void appendTwoDecimalsText(std::string &out, double value, std::string_view separator);
// Percent text of count out of n registrations (n > 0).
QString PercentText(qint64 count, qint64 n);
// Minutes per registration from the seconds per registration.
QString MinutesPerRegText(qint64 secondsPerReg);
// Working time in hours: whole hours, the decimal separator, two digits of hundredths of an
// hour (rounded, halves to even): 50 s gives "0,01", 5400 s gives "1,50".
QString HoursText(qint64 seconds);

// A journal date-time as whole seconds since 30 December 1899 00:00:00 (the zero point of the
// day count, with no time zone); 0 means "no date", as does the zero point itself.
using ReportMoment = qint64;

// Report date reading of the operator and goods reports: "yyyy-mm-dd", optionally a blank and
// hours, minutes and optional seconds separated by the time separator.
ReportMoment ReadReportDateTime(std::string_view text, std::string_view timeSeparator);
ReportMoment ReadReportDateTime(const QString &text);
// Express date reading: "dd.mm.yyyy" with an optional time "hh:nn:ss" (colons), else
// "yyyy-mm-dd" with an optional time with colons, else no date.
ReportMoment ParseReportDateTime(std::string_view text);
ReportMoment ParseReportDateTime(const QString &text);

// The local date and time as the download records it: "yyyy-mm-dd", a blank, the time in the
// user's long time form; no time part at exactly midnight.
QString RegsDateText(const QDateTime &when);
