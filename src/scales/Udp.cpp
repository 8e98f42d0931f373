#include "scales/Udp.h"

#include <QHostAddress>

#ifdef _WIN32
#include <winsock2.h>
#include <ws2tcpip.h>
using SocketLength = int;
static void closeSocket(intptr_t s)
{
    closesocket(static_cast<SOCKET>(s));
}
static intptr_t openUdpSocket()
{
    // Winsock must be started once per process before the first socket.
    static const bool started = [] {
        WSADATA data;
        return WSAStartup(MAKEWORD(2, 2), &data) == 0;
    }();
    if (!started)
        return -1;
    const SOCKET s = ::socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
    return s == INVALID_SOCKET ? -1 : static_cast<intptr_t>(s);
}
#else
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/select.h>
#include <sys/socket.h>
#include <unistd.h>
using SocketLength = socklen_t;
static void closeSocket(intptr_t s)
{
    ::close(static_cast<int>(s));
}
static intptr_t openUdpSocket()
{
    return ::socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
}
#endif

#include <cstring>

namespace {

// Dotted decimal to a host-order number; nothing when the text is not four parts of 0-255.
std::optional<quint32> parseDotted(const QString &text)
{
    const QStringList parts = text.split(QLatin1Char('.'));
    if (parts.size() != 4)
        return std::nullopt;
    quint32 value = 0;
    for (const QString &part : parts) {
        bool ok = false;
        const uint byte = part.toUInt(&ok, 10);
        if (!ok || part.isEmpty() || byte > 255)
            return std::nullopt;
        value = (value << 8) | byte;
    }
    return value;
}

QString toDotted(quint32 value)
{
    return QStringLiteral("%1.%2.%3.%4")
        .arg((value >> 24) & 0xFF)
        .arg((value >> 16) & 0xFF)
        .arg((value >> 8) & 0xFF)
        .arg(value & 0xFF);
}

// How long one receive call waits before the receiver looks at its stop flag again.
constexpr int kReceiveSliceMs = 20;

} // namespace

std::optional<UdpReply> ParseUdpReply(const QByteArray &datagram, const QString &senderAddress, quint16 senderPort)
{
    // One character per byte: the id is expected in ASCII, any byte value is kept as its code.
    const QString text = QString::fromLatin1(datagram);
    if (!text.startsWith(QLatin1String(Udp::kReplyPrefix)))
        return std::nullopt;
    return UdpReply{senderAddress + QLatin1Char(':') + QString::number(senderPort), text.mid(Udp::kReplyPrefixLength)};
}

QString GetBroadcastAddress(const QString &address, const QString &mask)
{
    const auto a = parseDotted(address);
    const auto m = parseDotted(mask);
    if (!a || !m)
        return QString();
    return toDotted(*a | ~*m);
}

UdpEndpoint::~UdpEndpoint()
{
    UdpDestroy();
}

bool UdpEndpoint::UdpInit(quint16 localPort)
{
    // A second UdpInit first stops the receiver of the previous one and closes its socket.
    UdpDestroy();
    {
        QMutexLocker lock(&m_mutex);
        UdpFoundList.clear();
        UdpIdList.clear();
    }
    const intptr_t s = openUdpSocket();
    if (s < 0)
        return false;
    const int on = 1;
    ::setsockopt(s, SOL_SOCKET, SO_BROADCAST, reinterpret_cast<const char *>(&on), sizeof on);
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_addr.s_addr = htonl(INADDR_ANY);
    local.sin_port = htons(localPort);
    if (::bind(s, reinterpret_cast<const sockaddr *>(&local), sizeof local) != 0) {
        closeSocket(s);
        return false;
    }
    // With localPort 0 the system chooses the port, and getsockname reads back the one actually
    // bound; if that read fails, m_boundPort stays 0 as UdpDestroy left it.
    SocketLength length = sizeof local;
    if (::getsockname(s, reinterpret_cast<sockaddr *>(&local), &length) == 0)
        m_boundPort = ntohs(local.sin_port);
    m_socket = s;
    // The flag must be reset before the thread starts, because an earlier UdpDestroy left it true
    // and the loop would end at once.
    m_stop = false;
    m_receiver = std::thread([this] { UdpReceiveLoop(); });
    return true;
}

bool UdpEndpoint::UdpSend(const QString &broadcastAddress, quint16 port)
{
    if (m_socket < 0)
        return false;
    const auto target = parseDotted(broadcastAddress);
    if (!target)
        return false;
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_addr.s_addr = htonl(*target);
    to.sin_port = htons(port);
    // strlen leaves out the terminating NUL, so the datagram carries only the bare request text; a
    // short or failed send gives false.
    const int length = int(std::strlen(Udp::kRequest));
    return ::sendto(m_socket, Udp::kRequest, length, 0, reinterpret_cast<const sockaddr *>(&to), sizeof to) == length;
}

void UdpEndpoint::UdpDestroy()
{
    m_stop = true;
    if (m_receiver.joinable())
        m_receiver.join();
    // The descriptor is closed only after the receiver has ended, so it cannot be reused
    // under a receive call still running.
    if (m_socket >= 0) {
        closeSocket(m_socket);
        m_socket = -1;
    }
    m_boundPort = 0;
    QMutexLocker lock(&m_mutex);
    UdpFoundList.clear();
    UdpIdList.clear();
}

void UdpEndpoint::replies(QStringList &addresses, QStringList &ids) const
{
    QMutexLocker lock(&m_mutex);
    addresses = UdpFoundList;
    ids = UdpIdList;
}

int UdpEndpoint::replyCount() const
{
    QMutexLocker lock(&m_mutex);
    return UdpFoundList.size();
}

void UdpEndpoint::UdpReceiveLoop()
{
    QByteArray buffer(Udp::kMaxDatagram, Qt::Uninitialized);
    while (!m_stop) {
        fd_set readable;
        FD_ZERO(&readable);
        FD_SET(m_socket, &readable);
        timeval wait{0, kReceiveSliceMs * 1000};
        // The kReceiveSliceMs wait bounds how long UdpDestroy blocks on the join; a time-out (0)
        // or an error (-1) simply goes round the loop again.
        const int ready = ::select(int(m_socket) + 1, &readable, nullptr, nullptr, &wait);
        if (ready <= 0)
            continue;
        sockaddr_in from{};
        SocketLength fromLength = sizeof from;
        const auto received =
            ::recvfrom(m_socket, buffer.data(), Udp::kMaxDatagram, 0, reinterpret_cast<sockaddr *>(&from), &fromLength);
        if (received < 0)
            continue;
        const QString sender = QHostAddress(ntohl(from.sin_addr.s_addr)).toString();
        const auto reply = ParseUdpReply(QByteArray(buffer.constData(), int(received)), sender, ntohs(from.sin_port));
        if (!reply)
            continue;
        QMutexLocker lock(&m_mutex);
        // Once kMaxReplies replies are stored, each further datagram is still read and then
        // dropped, so the socket keeps being drained.
        if (UdpFoundList.size() >= kMaxReplies)
            continue;
        UdpFoundList.append(reply->address);
        UdpIdList.append(reply->id);
    }
}
