#pragma once

#include <QByteArray>

struct XmlTokenLimits {
    qsizetype maxTextBytes = qsizetype(4) << 20; // one text run or CDATA section
    qsizetype maxTagBytes = qsizetype(1) << 20;  // one tag with its attributes, one instruction
    int maxAttributes = 256;
    int maxDepth = 256;
};

// Stands between a workbook entry's unpacked bytes and QXmlStreamReader, which holds each token
// whole before it reports it and scans long comments in more than linear time. The guard passes
// the bytes on as they come, drops comments, and stops at the first text run, tag or instruction
// longer than its limit, at too many attributes in one tag, at too deep a nesting and at any
// document type declaration (a workbook has none; it is where entity bombs live). So neither
// memory nor time grows faster than the entry.
class XmlTokenGuard
{
public:
    using Limits = XmlTokenLimits;
    enum class Problem { None, TextTooLong, TagTooLong, TooManyAttributes, TooDeep, Declaration };

    explicit XmlTokenGuard(const Limits &limits = Limits()) : m_limits(limits) {}

    // Appends to `out` what the parser is to see of the next `size` bytes. False once a limit
    // is passed (nothing more may be fed then).
    bool feed(const char *data, qsizetype size, QByteArray &out);
    Problem problem() const { return m_problem; }
    const Limits &limits() const { return m_limits; }

private:
    enum class State { Text, Open, Tag, Quoted, Comment, Instruction, CData };
    bool stop(Problem problem);
    bool decideOpen(QByteArray &out);
    bool endTag();

    Limits m_limits;
    Problem m_problem = Problem::None;
    State m_state = State::Text;
    QByteArray m_open;      // the bytes after '<' until the kind of markup is known
    qsizetype m_run = 0;    // bytes of the current text run or tag
    int m_attributes = 0;   // '=' seen outside quotes in the current tag
    int m_depth = 0;        // open elements
    char m_quote = 0;       // the quote that opened the current attribute value
    char m_last[2] = {};    // the two bytes before the current one inside a tag, comment or section
    bool m_closing = false; // the current tag is an end tag
};
