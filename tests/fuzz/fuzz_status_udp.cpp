// What a scale sends without being asked much: the status answer and the UDP search reply.

#include "scales/StatusPoll.h"
#include "scales/Udp.h"

#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    ScalesRow info;
    ReadScalesInfo(bytes, info);
    int mode = 0;
    QString modeText;
    ReadScalesMode(QString::fromUtf8(bytes), mode, modeText);
    (void)ParseUdpReply(bytes, QStringLiteral("127.0.0.2"), 5001);
    return 0;
}
