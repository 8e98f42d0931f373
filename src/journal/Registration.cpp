#include "journal/Registration.h"

#include <QDateTime>
#include <QTimeZone>

#include <cmath>
#include <limits>

void ClearRegistration(TRegistration &reg)
{
    reg.regId = reg.number = reg.taskQuantity = reg.weightGr = reg.minGr = reg.maxGr = reg.tareGr = 0;
    reg.date.clear();
    reg.scalesCode.clear();
    reg.taskNumber.clear();
    reg.packCode.clear();
    reg.packName.clear();
    reg.operatorCode.clear();
    reg.operatorName.clear();
}

bool DateIsZeroPoint(std::string_view date)
{
    // A text that is not a 64-bit decimal number reads as 0 ms: 1970-01-01 UTC, which is never
    // the zero point in any time zone. So only number texts need the full test.
    size_t pos = 0;
    bool negative = false;
    if (pos < date.size() && (date[pos] == '-' || date[pos] == '+'))
        negative = date[pos++] == '-';
    if (pos == date.size())
        return false;
    if (date.size() - pos > 19)
        return false; // beyond 64 bits (19 digits always fit an unsigned 64-bit number)
    quint64 magnitude = 0;
    for (; pos < date.size(); ++pos) {
        const char c = date[pos];
        if (c < '0' || c > '9')
            return false;
        magnitude = magnitude * 10 + quint64(c - '0');
    }
    if (magnitude > quint64(std::numeric_limits<qint64>::max()) + (negative ? 1 : 0))
        return false;
    const qint64 ms = negative ? qint64(0 - magnitude) : qint64(magnitude);
    // Milliseconds to whole seconds, halves to the even second.
    qint64 seconds = ms / 1000;
    qint64 rest = ms % 1000;
    if (rest < 0) {
        rest += 1000;
        --seconds;
    }
    if (rest > 500 || (rest == 500 && (seconds & 1)))
        ++seconds;
    // The zero point lies about -2.2e9 s from 1970; anything far from it cannot match.
    const qint64 zeroUtc = -2209161600LL;
    if (seconds < zeroUtc - 2 * 86400 || seconds > zeroUtc + 2 * 86400)
        return false;
    const QDateTime local = QDateTime::fromSecsSinceEpoch(seconds, QTimeZone::utc()).toLocalTime();
    return local.date() == QDate(1899, 12, 30) && local.time() == QTime(0, 0);
}

int CheckRegistration(qint32 weightGr, qint32 minGr, qint32 maxGr, std::string_view date)
{
    if (weightGr == 0 || maxGr < minGr || DateIsZeroPoint(date))
        return -1;
    return 0;
}

int CheckRegistration(const TRegistration &reg)
{
    return CheckRegistration(reg.weightGr, reg.minGr, reg.maxGr, reg.date);
}
