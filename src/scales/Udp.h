#pragma once

#include <QByteArray>
#include <QMutex>
#include <QString>
#include <QStringList>

#include <atomic>
#include <optional>
#include <thread>

// The scales' discovery protocol over UDP: a "requestLintor" datagram to a subnet's broadcast
// address, port 5001; every scale that hears it answers with "responseLintor:" followed by its id.
namespace Udp {
inline constexpr quint16 kPort = 5001;
inline constexpr char kRequest[] = "requestLintor";
inline constexpr char kReplyPrefix[] = "responseLintor:";
inline constexpr int kReplyPrefixLength = 15;
inline constexpr int kMaxDatagram = 16385;
} // namespace Udp

struct UdpReply {
    QString address; // sender address ":" sender port, the scale's connection text
    QString id;      // the bytes after the prefix, one character per byte
};

// One received datagram; nothing when it does not begin with the reply prefix (the request
// looped back to the sender is dropped this way).
std::optional<UdpReply> ParseUdpReply(const QByteArray &datagram, const QString &senderAddress, quint16 senderPort);

// Address and mask in dotted decimal; the broadcast address (address OR NOT mask) in dotted
// decimal, or an empty text when either is not a dotted IPv4 address.
QString GetBroadcastAddress(const QString &address, const QString &mask);

// One UDP endpoint of a search pass: bound to a local port on all addresses, it sends the request
// and collects the replies on a receiver thread of its own until it is destroyed.
class UdpEndpoint
{
public:
    UdpEndpoint() = default;
    ~UdpEndpoint();
    UdpEndpoint(const UdpEndpoint &) = delete;
    UdpEndpoint &operator=(const UdpEndpoint &) = delete;

    // Empties the reply lists, opens the endpoint (broadcast allowed) and starts the receiver.
    // False when the endpoint cannot be opened; the pass then simply finds nothing here.
    bool UdpInit(quint16 localPort = Udp::kPort);
    // The request datagram to the address, port 5001 unless told otherwise.
    bool UdpSend(const QString &broadcastAddress, quint16 port = Udp::kPort);
    // Stops the receiver, closes the endpoint and discards the replies.
    void UdpDestroy();

    // Copies of the replies so far, in arrival order, duplicates included; at most kMaxReplies
    // (a flood of answers is not a shop's fleet, and a search adds few of them anyway).
    static constexpr int kMaxReplies = 4096;
    void replies(QStringList &addresses, QStringList &ids) const;
    int replyCount() const;
    quint16 boundPort() const { return m_boundPort; }

private:
    void UdpReceiveLoop();

    intptr_t m_socket = -1;
    quint16 m_boundPort = 0;
    std::thread m_receiver;
    std::atomic<bool> m_stop{false};
    mutable QMutex m_mutex;
    QStringList UdpFoundList;
    QStringList UdpIdList;
};
