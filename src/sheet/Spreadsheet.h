#pragma once

#include "base/Error.h"

#include <QDateTime>
#include <QLocale>
#include <QString>
#include <QStringList>

#include <functional>

// The spreadsheet layer of the program: there is no spreadsheet application to drive, so the
// program writes workbooks itself (WorkbookWriter), reads them itself (SheetReader) and hands a
// written workbook to the desktop's default program when it is to be shown.
namespace Spreadsheet {

// The message for a writer or reader that cannot start.
inline constexpr const char *kStartCaption = "Ошибка открытия Excel";
QString cannotStartText();

// Number format text of the kilogram columns as the user reads it: "0", the decimal separator,
// "000". The file stores it in the workbook's own notation, kilogramFileFormat().
QString kilogramFormatText();
inline const char *kilogramFileFormat()
{
    return "0.000";
}

// A number as its text in the user's number format: up to 15 significant digits, the user's
// decimal separator, no group separators.
QString numberText(double value);
// A decimal text in the user's number format (an optional sign, digits, at most one decimal
// separator; blanks around allowed) read as a number.
bool readNumber(const QString &text, double *value);
// A date cell's text: "yyyy-mm-dd", a blank and the time in the user's long time form; the time
// is left out at exactly midnight.
QString dateText(const QDateTime &moment);
// "dd.mm.yyyy hh:nn:ss" with the user's time separator (the date line of the report sheets).
QString documentDateTimeText(const QDateTime &moment);

// Converts between spreadsheet serial day numbers (days since 30.12.1899) and date-times; the
// conversion rounds to the nearest second, since serials saved with 15 digits may fall a hair
// short of their second.
QDateTime serialToDateTime(double serial);
double dateTimeToSerial(const QDateTime &moment);

// Showing a workbook: the window installs an opener (the desktop's default program); without one
// (tests, tools) the path is recorded instead. The opener returns false when nothing could open
// the file; the caller then tells the user where the file is (whereIsFileText).
using Opener = std::function<bool(const QString &path)>;
void setOpener(Opener opener);
// Opens the workbook at path for the user; returns false when nothing could open it.
bool showWorkbook(const QString &path);
QStringList takeShownWorkbooks(); // what was "shown" without an opener
inline constexpr const char *kWhereIsFileCaption = "Книга Excel";
QString whereIsFileText(const QString &path);

// The folder of the workbooks that are shown but not saved by the user: "Весотрек" in the
// user's documents folder (the home folder when there is no documents folder).
QString shownWorkbookFolder();
// Where such a workbook is written: a fresh file of that folder (created when missing), named
// after the sheet and the moment; the temporary folder only when that folder cannot be made.
QString scratchWorkbookPath(const QString &baseName);

// Colours are given as red + 256 * green + 65536 * blue.
inline quint32 rgbOf(quint32 colour)
{
    return ((colour & 0xFF) << 16) | (colour & 0xFF00) | ((colour >> 16) & 0xFF);
}
inline constexpr quint32 kYellow = 65535;
inline constexpr quint32 kSilver = 12632256;
inline constexpr quint32 kGreen = 65280;
inline constexpr quint32 kLightYellow = 13172735;
inline constexpr quint32 kLightGrey = 15132390;
inline constexpr quint32 kLightGreen = 15136230;

} // namespace Spreadsheet

// An error of the spreadsheet layer; caption() names the message box it belongs in.
class SpreadsheetError : public VesotrekError
{
public:
    SpreadsheetError(QString caption, QString text) : VesotrekError(std::move(text)), m_caption(std::move(caption)) {}
    const QString &caption() const { return m_caption; }

private:
    QString m_caption;
};
