#pragma once

#include "audit/AuditEvent.h"
#include "audit/Sha256.h"

#include <QByteArray>
#include <QString>

#include <string_view>

// The hash chain of the audit trail. Every event is hashed (SHA-256) over its canonical text: a
// version line, then each stored field on a line of its own in a fixed order, the previous
// event's hash last. A backslash and a line break inside a field are written as "\\" and "\n",
// so no field can pass for two. The hash is taken over the texts exactly as stored (the details'
// JSON text included), never over values read back and written again.

// The stored columns of one event as UTF-8 texts; the verification walks the store in this form.
struct AuditRecordText {
    qint64 seq = 0;
    std::string_view time;
    std::string_view workstation;
    std::string_view osUser;
    qint64 workMode = 0;
    std::string_view kind;
    std::string_view scale;
    std::string_view scaleCode;
    std::string_view reason;
    std::string_view details;
    std::string_view previousHash;
    std::string_view hash;
};

namespace AuditChain {

// The previous hash of the first event of a chain.
QByteArray genesisHash();

// The canonical text of an event, appended to out (cleared first).
void canonicalText(const AuditRecordText &event, QByteArray &out);
QByteArray canonicalText(const AuditEvent &event);
// The hex SHA-256 of the canonical text.
QByteArray eventHash(const AuditEvent &event);

// Puts the event after the head of its chain: its seq, previous hash and own hash.
void seal(AuditEvent &event, qint64 headSeq, const QByteArray &headHash);

} // namespace AuditChain

// Checks a chain fed in order of seq: each event's hash over its content, its link to the event
// before it, and that no position is skipped. Feeding stops making sense after the first fault.
class ChainWalker
{
public:
    enum class Fault {
        None,
        ContentChanged, // the event's fields do not give its stored hash
        LinkBroken,     // it does not hold the hash of the event before it
        Missing,        // a position of the chain is absent (the event found has a later seq)
        Unexpected,     // an event at a position already passed (an earlier seq again)
    };

    // False once a fault was found.
    bool add(const AuditRecordText &event);

    Fault fault() const { return m_fault; }
    qint64 faultSeq() const { return m_faultSeq; } // the first position that does not match
    qint64 count() const { return m_count; }       // events that matched
    const QByteArray &head() const { return m_head; }

private:
    Fault m_fault = Fault::None;
    qint64 m_faultSeq = 0;
    qint64 m_count = 0;
    QByteArray m_head = AuditChain::genesisHash();
    QByteArray m_text;
    Sha256 m_sha;
};
