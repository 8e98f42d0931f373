/*
 * A byte-level state machine in front of an XML parser. feed copies input to its output while
 * m_state tracks the current construct, m_run counts the bytes of the current text run or tag, and
 * counters track attributes and element depth. Text jumps to the next '<'; the bytes after it
 * collect in m_open until decideOpen can tell a comment, CDATA section, instruction or tag apart,
 * and tags finish through endTag. All state persists between feed calls, so a token may be split
 * across chunks. After stop records a problem, every later feed returns false.
 */
#include "sheet/XmlTokenGuard.h"

#include <cstring>

namespace {

const QByteArray kCommentOpen = QByteArrayLiteral("!--");
const QByteArray kCDataOpen = QByteArrayLiteral("![CDATA[");

} // namespace

// Records the problem and returns false, so callers can write return stop(...).
bool XmlTokenGuard::stop(Problem problem)
{
    m_problem = problem;
    return false;
}

// Called once per byte after '<'. While m_open is still a prefix of "!--" or "![CDATA[" it waits;
// any other "!" form stops, e.g. "!D" is a prefix of neither and stops as a declaration.
bool XmlTokenGuard::decideOpen(QByteArray &out)
{
    const char first = m_open.at(0);
    if (first == '!') {
        if (m_open == kCommentOpen) {
            m_state = State::Comment; // dropped; the text on both sides stays one run
            // Cleared so the closing pair cannot come from the opening: with "<!-->" the '>' does
            // not end the comment.
            m_last[0] = m_last[1] = 0;
            return true;
        }
        if (m_open == kCDataOpen) {
            out += '<';
            out += m_open;
            m_state = State::CData;
            m_last[0] = m_last[1] = 0;
            return true;
        }
        if (kCommentOpen.startsWith(m_open) || kCDataOpen.startsWith(m_open))
            return true; // not known yet
        return stop(Problem::Declaration);
    }
    // Ordinary markup writes '<' and its first byte, and both count toward the tag's size.
    out += '<';
    out += first;
    m_run = 2;
    m_last[0] = 0;
    m_last[1] = first;
    if (first == '?') {
        m_state = State::Instruction;
        return true;
    }
    m_state = State::Tag;
    m_closing = first == '/';
    m_attributes = 0;
    // An empty "<>" ends at once and counts as an opened element.
    if (first == '>')
        return endTag();
    return true;
}

// An end tag lowers the depth, never below zero. A start tag whose last byte before '>' was '/'
// leaves it unchanged. Any other start tag raises it, and with maxDepth 256 the 257th nested
// element stops.
bool XmlTokenGuard::endTag()
{
    if (m_closing) {
        m_depth = m_depth > 0 ? m_depth - 1 : 0;
    } else if (m_last[1] != '/' && ++m_depth > m_limits.maxDepth) {
        return stop(Problem::TooDeep);
    }
    m_state = State::Text;
    m_run = 0;
    return true;
}

bool XmlTokenGuard::feed(const char *data, qsizetype size, QByteArray &out)
{
    if (m_problem != Problem::None)
        return false;
    qsizetype i = 0;
    while (i < size) {
        switch (m_state) {
        case State::Text: {
            const auto *lt = static_cast<const char *>(std::memchr(data + i, '<', size_t(size - i)));
            const qsizetype end = lt ? lt - data : size;
            // The run grows across chunks and across dropped comments; only a tag, instruction or
            // CDATA section start resets nothing here.
            m_run += end - i;
            if (m_run > m_limits.maxTextBytes)
                return stop(Problem::TextTooLong);
            out.append(data + i, end - i);
            i = end;
            if (lt) {
                // The '<' is held back: decideOpen writes it once the markup kind is known, and
                // drops it for comments.
                ++i;
                m_open.clear();
                m_state = State::Open;
            }
            break;
        }
        case State::Open:
            m_open += data[i++];
            if (!decideOpen(out))
                return false;
            break;
        case State::Tag:
        case State::Quoted: {
            const qsizetype start = i;
            bool ended = false;
            for (; i < size; ++i) {
                const char c = data[i];
                // Inside quotes, '=' and '>' are plain bytes, so they neither count as attributes
                // nor end the tag.
                if (m_state == State::Quoted) {
                    if (c == m_quote)
                        m_state = State::Tag;
                } else if (c == '"' || c == '\'') {
                    m_quote = c;
                    m_state = State::Quoted;
                } else if (c == '=') {
                    if (++m_attributes > m_limits.maxAttributes)
                        return stop(Problem::TooManyAttributes);
                } else if (c == '>') {
                    ++i;
                    ended = true;
                    break;
                }
                // Quoted bytes update it too; endTag reads it to tell a self-closing tag.
                m_last[1] = c;
            }
            m_run += i - start;
            if (m_run > m_limits.maxTagBytes)
                return stop(Problem::TagTooLong);
            out.append(data + start, i - start);
            if (ended && !endTag())
                return false;
            break;
        }
        case State::Comment:
        case State::Instruction:
        case State::CData: {
            // Each ends at '>' after its own pair: "--", "?" (the pair's second byte) or "]]".
            const qsizetype start = i;
            bool ended = false;
            for (; i < size; ++i) {
                const char c = data[i];
                if (c == '>'
                    && ((m_state == State::Comment && m_last[0] == '-' && m_last[1] == '-')
                        || (m_state == State::Instruction && m_last[1] == '?')
                        || (m_state == State::CData && m_last[0] == ']' && m_last[1] == ']'))) {
                    ++i;
                    ended = true;
                    break;
                }
                m_last[0] = m_last[1];
                m_last[1] = c;
            }
            // Comment bytes are neither counted nor written. An instruction is held to the tag
            // limit, a CDATA section to the text limit.
            if (m_state != State::Comment) {
                m_run += i - start;
                if (m_run > (m_state == State::CData ? m_limits.maxTextBytes : m_limits.maxTagBytes))
                    return stop(m_state == State::CData ? Problem::TextTooLong : Problem::TagTooLong);
                out.append(data + start, i - start);
            }
            if (ended) {
                // After CDATA the run is kept, so the text before, the section and the text after
                // count as one run against maxTextBytes.
                if (m_state == State::Instruction)
                    m_run = 0;
                m_state = State::Text;
            }
            break;
        }
        }
    }
    return true;
}
