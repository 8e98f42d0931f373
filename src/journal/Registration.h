#pragma once

#include <QString>

#include <string_view>

// One weighing registration while it is read from a journal file or sheet.
struct TRegistration {
    qint32 RegId = 0;
    qint32 Number = 0;
    QString Date;
    QString ScalesCode;
    QString TaskNumber;
    qint32 TaskQuantity = 0;
    QString PackCode;
    QString PackName;
    QString OperatorCode;
    QString OperatorName;
    qint32 WeightGr = 0;
    qint32 MinGr = 0;
    qint32 MaxGr = 0;
    qint32 TareGr = 0;
};

void ClearRegistration(TRegistration &reg);

// 0 when the registration is stored, -1 when it is refused: no weight, an upper limit below the
// lower one, or a date that is the zero point of the day count.
int CheckRegistration(const TRegistration &reg);
int CheckRegistration(qint32 weightGr, qint32 minGr, qint32 maxGr, std::string_view date);

// Whether a date text, read as milliseconds since 1970-01-01 UTC (anything else reads as 0),
// rounded to whole seconds and turned into local time, is 30 December 1899 00:00:00.
bool DateIsZeroPoint(std::string_view date);
