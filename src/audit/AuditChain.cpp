/*
 * Turns an audit event into its canonical text, hashes that text, seals new events onto a chain,
 * and checks a stored chain. The canonicalText overload for stored record texts is the only
 * serializer. The overload for AuditEvent converts the event's fields to UTF-8 and hands them to
 * it, and ChainWalker::add feeds it stored columns directly, so sealing and checking hash the same
 * bytes. ChainWalker keeps the head hash, the count and a reused text buffer across calls, and the
 * first fault stops every later add.
 */
#include "audit/AuditChain.h"

#include <cstring>

namespace {

constexpr std::string_view kVersionLine = "vesotrek-audit/1\n";

// A field with neither a backslash nor a line feed is appended as it is. Otherwise each backslash
// is doubled and each line feed becomes a backslash and n. A field holding a, a line feed and b is
// therefore written as a, backslash, n, b and one closing line feed.
void appendField(QByteArray &out, std::string_view field)
{
    const char *data = field.data();
    const size_t size = field.size();
    if (!std::memchr(data, '\\', size) && !std::memchr(data, '\n', size)) {
        out.append(data, qsizetype(size));
    } else {
        for (size_t i = 0; i < size; ++i) {
            if (data[i] == '\\')
                out.append("\\\\", 2);
            else if (data[i] == '\n')
                out.append("\\n", 2);
            else
                out.append(data[i]);
        }
    }
    out.append('\n');
}

// Writes plain decimal digits with no locale. The magnitude is taken as unsigned so the lowest
// qint64 negates without overflow. Digits come out least significant first and are written in
// reverse, so -305 gathers 5, 0, 3 and writes "-305" and a line feed.
void appendNumber(QByteArray &out, qint64 value)
{
    char digits[24];
    int n = 0;
    const bool negative = value < 0;
    quint64 magnitude = negative ? quint64(0) - quint64(value) : quint64(value);
    // The do-while writes "0" for zero.
    do {
        digits[n++] = char('0' + magnitude % 10);
        magnitude /= 10;
    } while (magnitude);
    if (negative)
        out.append('-');
    while (n)
        out.append(digits[--n]);
    out.append('\n');
}

// Borrows the array's bytes, so the array must outlive the view.
std::string_view view(const QByteArray &bytes)
{
    return std::string_view(bytes.constData(), size_t(bytes.size()));
}

} // namespace

namespace AuditChain {

// Sixty-four zeros are as long as a hex SHA-256, so the first link has the same form as every
// later one.
QByteArray genesisHash()
{
    return QByteArray(64, '0');
}

void canonicalText(const AuditRecordText &event, QByteArray &out)
{
    // Clearing the buffer first lets ChainWalker reuse one buffer for every event.
    out.clear();
    out.append(kVersionLine.data(), qsizetype(kVersionLine.size()));
    appendNumber(out, event.seq);
    appendField(out, event.time);
    appendField(out, event.workstation);
    appendField(out, event.osUser);
    appendNumber(out, event.workMode);
    appendField(out, event.kind);
    appendField(out, event.scale);
    appendField(out, event.scaleCode);
    appendField(out, event.reason);
    appendField(out, event.details);
    appendField(out, event.previousHash);
}

QByteArray canonicalText(const AuditEvent &event)
{
    // The UTF-8 arrays are locals viewed by text, and they stay alive until canonicalText has
    // copied their bytes into out.
    const QByteArray time = event.timeText().toUtf8();
    const QByteArray workstation = event.workstation.toUtf8();
    const QByteArray user = event.osUser.toUtf8();
    const QByteArray kind = Audit::kindName(event.kind).toUtf8();
    const QByteArray scale = event.scale.toUtf8();
    const QByteArray scaleCode = event.scaleCode.toUtf8();
    const QByteArray reason = event.reason.toUtf8();
    const QByteArray details = event.details.toUtf8();
    AuditRecordText text;
    text.seq = event.seq;
    text.time = view(time);
    text.workstation = view(workstation);
    text.osUser = view(user);
    text.workMode = event.workMode;
    text.kind = view(kind);
    text.scale = view(scale);
    text.scaleCode = view(scaleCode);
    text.reason = view(reason);
    text.details = view(details);
    text.previousHash = view(event.previousHash);
    QByteArray out;
    canonicalText(text, out);
    return out;
}

QByteArray eventHash(const AuditEvent &event)
{
    return Audit::sha256Hex(canonicalText(event));
}

// A head seq of 0 means an empty chain, so the first event gets seq 1 and the genesis hash. The
// seq and previous hash are set before hashing because both are part of the canonical text.
void seal(AuditEvent &event, qint64 headSeq, const QByteArray &headHash)
{
    event.seq = headSeq + 1;
    event.previousHash = headSeq == 0 ? genesisHash() : headHash;
    event.hash = eventHash(event);
}

} // namespace AuditChain

// Checks the position first, then the content, then the link. With 3 events matched, seq 5 gives
// Missing at 4, and seq 2 gives Unexpected at 2.
bool ChainWalker::add(const AuditRecordText &event)
{
    if (m_fault != Fault::None)
        return false;
    const qint64 expected = m_count + 1;
    if (event.seq != expected) {
        m_fault = event.seq > expected ? Fault::Missing : Fault::Unexpected;
        m_faultSeq = event.seq > expected ? expected : event.seq;
        return false;
    }
    AuditChain::canonicalText(event, m_text);
    // The 64 hex characters are written with no terminator and compared through a view of exactly
    // that length.
    char digest[64];
    m_sha.hex(view(m_text), digest);
    if (std::string_view(digest, sizeof digest) != event.hash) {
        m_fault = Fault::ContentChanged;
        m_faultSeq = event.seq;
        return false;
    }
    // The head starts as the genesis hash, so the first event must carry 64 zeros as its previous
    // hash.
    if (event.previousHash != view(m_head)) {
        m_fault = Fault::LinkBroken;
        m_faultSeq = event.seq;
        return false;
    }
    // The head moves to the digest, which at this point equals the stored hash.
    m_head = QByteArray(digest, sizeof digest);
    ++m_count;
    return true;
}
