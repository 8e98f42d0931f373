#pragma once

#include <QDateTime>
#include <QString>

// "Log.txt" (uploads; only while logging is on) and "tLog.txt" (discovery; always). Each line is
// the local date and time in the user's short date and long time form (no time zone), a blank,
// the message and CR LF. The file is opened, appended to and closed for every line, so it can be
// read or deleted between lines; a line that cannot be written is lost without a word.
namespace Log {
void configure(const QString &dataFolder, bool uploadLogEnabled);
QString uploadLogPath();
QString searchLogPath();
QByteArray formatLine(const QDateTime &when, const QString &message);
void truncateBoth(); // both files created or emptied at start-up
} // namespace Log

void WriteLog(const QString &message);
void WriteSearchLog(const QString &message);
