/*
 * Converts numbers, decimal texts and dates between their values and the texts the user sees,
 * using the user's decimal separator and time format. It also converts between spreadsheet serial
 * day numbers and date-times, measuring both from one UTC day zero. A workbook is shown through an
 * opener function that the window sets. Without an opener, the path goes into a list that
 * takeShownWorkbooks empties. One mutex guards the opener and that list.
 */
#include "sheet/Spreadsheet.h"

#include "base/Clock.h"
#include "base/UserFormat.h"
#include "base/UserTime.h"

#include <QDir>
#include <QFileInfo>
#include <QMutex>
#include <QStandardPaths>

#include <cmath>

namespace Spreadsheet {

QString cannotStartText()
{
    return QStringLiteral("Ошибка открытия документа Excel. Сохранение данных в формате Excel невозможно.");
}

QString kilogramFormatText()
{
    // With a comma as the decimal separator this gives "0,000".
    return QLatin1String("0") + userFormat().decimal() + QLatin1String("000");
}

QString numberText(double value)
{
    // This also catches -0.0, which would otherwise print as "-0".
    if (value == 0)
        return QStringLiteral("0");
    // 'g' with 15 keeps up to 15 significant digits and drops trailing zeros, so 0.1 + 0.2 gives
    // "0.3".
    QString text = QString::number(value, 'g', 15);
    if (text.contains(QLatin1Char('e'))) {
        // 1e+20 is written as 1E20, 1e-05 as 1E-5.
        const int e = text.indexOf(QLatin1Char('e'));
        QString mantissa = text.left(e);
        // toInt drops the '+' and the leading zeros: "+20" gives 20 and "-05" gives -5.
        int exponent = text.mid(e + 1).toInt();
        text = mantissa + QLatin1Char('E') + QString::number(exponent);
    }
    text.replace(QLatin1Char('.'), userFormat().decimal());
    return text;
}

bool readNumber(const QString &text, double *value)
{
    const QString t = text.trimmed();
    const QChar decimal = userFormat().decimal();
    int i = 0;
    const int n = t.size();
    QString plain;
    if (i < n && (t[i] == QLatin1Char('-') || t[i] == QLatin1Char('+')))
        plain += t[i++];
    int digits = 0;
    while (i < n && t[i] >= QLatin1Char('0') && t[i] <= QLatin1Char('9')) {
        plain += t[i++];
        ++digits;
    }
    if (i < n && t[i] == decimal) {
        plain += QLatin1Char('.');
        ++i;
        while (i < n && t[i] >= QLatin1Char('0') && t[i] <= QLatin1Char('9')) {
            plain += t[i++];
            ++digits;
        }
    }
    // The integer and fraction digits count together, so ",5" and "5," are read, but a lone sign
    // or separator is not.
    if (digits == 0)
        return false;
    if (i < n && (t[i] == QLatin1Char('e') || t[i] == QLatin1Char('E'))) {
        plain += QLatin1Char('e');
        ++i;
        if (i < n && (t[i] == QLatin1Char('-') || t[i] == QLatin1Char('+')))
            plain += t[i++];
        int expDigits = 0;
        while (i < n && t[i] >= QLatin1Char('0') && t[i] <= QLatin1Char('9')) {
            plain += t[i++];
            ++expDigits;
        }
        if (expDigits == 0)
            return false;
    }
    // Any leftover character rejects the whole text, such as "12 kg" or a group separator in "1
    // 000".
    if (i != n)
        return false;
    bool ok = false;
    const double v = plain.toDouble(&ok);
    // Texts beyond double range, such as "1e400", are rejected rather than stored as infinity.
    if (!ok || !std::isfinite(v))
        return false;
    if (value)
        *value = v;
    return true;
}

QString dateText(const QDateTime &moment)
{
    const QString date = moment.date().toString(QStringLiteral("yyyy-MM-dd"));
    // QTime comparison includes milliseconds, so 00:00:00.500 still prints its time.
    if (moment.time() == QTime(0, 0))
        return date;
    return date + QLatin1Char(' ') + moment.time().toString(userFormat().longTimeFormat);
}

QString documentDateTimeText(const QDateTime &moment)
{
    const QString sep = userFormat().timeSeparator;
    const QTime t = moment.time();
    return moment.date().toString(QStringLiteral("dd.MM.yyyy")) + QLatin1Char(' ')
           + QStringLiteral("%1").arg(t.hour(), 2, 10, QLatin1Char('0')) + sep
           + QStringLiteral("%1").arg(t.minute(), 2, 10, QLatin1Char('0')) + sep
           + QStringLiteral("%1").arg(t.second(), 2, 10, QLatin1Char('0'));
}

namespace {
QDateTime dayZero()
{
    // UTC has no daylight-saving gaps, so adding seconds never shifts the hour.
    return QDateTime(QDate(1899, 12, 30), QTime(0, 0), Qt::UTC);
}
} // namespace

QDateTime serialToDateTime(double serial)
{
    // Serial 1.5 gives 129600 seconds, which is 1899-12-31 12:00.
    const qint64 seconds = std::llround(serial * 86400.0);
    return dayZero().addSecs(seconds);
}

double dateTimeToSerial(const QDateTime &moment)
{
    // The wall-clock fields are reread as UTC, so the moment's own zone or offset does not change
    // the serial.
    const QDateTime naive(moment.date(), moment.time(), Qt::UTC);
    return dayZero().msecsTo(naive) / 86400000.0;
}

namespace {
QMutex openerLock;
Opener &opener()
{
    static Opener handler;
    return handler;
}
QStringList &shownWorkbooks()
{
    static QStringList list;
    return list;
}
} // namespace

void setOpener(Opener handler)
{
    QMutexLocker lock(&openerLock);
    opener() = std::move(handler);
}

bool showWorkbook(const QString &path)
{
    Opener handler;
    {
        QMutexLocker lock(&openerLock);
        // The handler is copied and then called after the lock is released, so a handler that
        // calls setOpener does not deadlock on the non-recursive mutex.
        handler = opener();
        if (!handler) {
            shownWorkbooks().append(path);
            return true;
        }
    }
    return handler(path);
}

QStringList takeShownWorkbooks()
{
    QMutexLocker lock(&openerLock);
    // Copying and clearing under one lock means a path appended by showWorkbook in between cannot
    // be lost.
    QStringList list = shownWorkbooks();
    shownWorkbooks().clear();
    return list;
}

QString whereIsFileText(const QString &path)
{
    return QStringLiteral("Не найдена программа для открытия книги Excel.\nКнига сохранена в файле:\n")
           + QDir::toNativeSeparators(path);
}

QString shownWorkbookFolder()
{
    QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    if (documents.isEmpty())
        documents = QDir::homePath();
    return QDir(documents).filePath(QStringLiteral("Весотрек"));
}

QString scratchWorkbookPath(const QString &baseName)
{
    // A folder the user keeps: the spreadsheet program's own "save" writes the book back where
    // it was opened, and a temporary folder is emptied at the next start of the computer.
    QString folder = shownWorkbookFolder();
    // mkpath also returns true when the folder already exists.
    if (!QDir().mkpath(folder)) {
        folder = QStandardPaths::writableLocation(QStandardPaths::TempLocation);
        if (folder.isEmpty())
            folder = QDir::tempPath();
        folder += QStringLiteral("/Vesotrek");
        QDir().mkpath(folder);
    }
    const QString stamp = Clock::now().toString(QStringLiteral("yyyy-MM-dd HH-mm-ss"));
    QString path = folder + QLatin1Char('/') + baseName + QLatin1Char(' ') + stamp + QStringLiteral(".xlsx");
    // Two books made in the same second get " (2)", " (3)" and so on before the extension.
    for (int i = 2; QFileInfo::exists(path); ++i)
        path = folder + QLatin1Char('/') + baseName + QLatin1Char(' ') + stamp + QStringLiteral(" (%1).xlsx").arg(i);
    return path;
}

} // namespace Spreadsheet
