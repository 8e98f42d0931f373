#pragma once

#include <QtGlobal>

#include <string>
#include <string_view>

// One weighing registration while it is read from a journal file or sheet, on its way into the
// journal. Texts are UTF-8, so they reach SQLite unconverted; one record is reused for every
// registration of an import.
struct TRegistration {
    qint32 regId = 0;
    qint32 number = 0;
    std::string date;
    std::string scalesCode;
    std::string taskNumber;
    qint32 taskQuantity = 0;
    std::string packCode;
    std::string packName;
    std::string operatorCode;
    std::string operatorName;
    qint32 weightGr = 0;
    qint32 minGr = 0;
    qint32 maxGr = 0;
    qint32 tareGr = 0;
};

// Every integer 0 and every text empty. The texts keep their buffers, so the next registration
// read into the record allocates nothing.
void ClearRegistration(TRegistration &reg);

// 0 when the registration is stored, -1 when it is refused: no weight, an upper limit below the
// lower one, or a date that is the zero point of the day count.
int CheckRegistration(const TRegistration &reg);
int CheckRegistration(qint32 weightGr, qint32 minGr, qint32 maxGr, std::string_view date);

// Whether a date text, read as milliseconds since 1970-01-01 UTC (anything else reads as 0),
// rounded to whole seconds and turned into local time, is 30 December 1899 00:00:00.
bool DateIsZeroPoint(std::string_view date);
