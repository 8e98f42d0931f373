#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringView>

#include <functional>
#include <optional>
#include <string_view>

// Readers of the JSON that scales send: probe and status answers, journal pages.
//
// Every field is read through one of three readers (quoted text, stripped text, integer) that
// work on a value's text form (`JsonValueText`): a string as it is quoted back with only its
// double quotes escaped, a number literal exactly as written (12.50 stays 12.50), the words
// true/false/null, and the JSON text of objects and arrays. Object pairs are visited in document
// order, so a key that occurs twice is seen twice and the later one wins for a caller that
// stores as it goes.

enum class JsonKind { Object, Array, String, Number, True, False, Null };

class JsonWalk;

// A value met while walking a document. It is only valid inside the callback that hands it over.
// For an object or an array, call either forEachPair/forEachElement or valueText(), once.
class JsonValue
{
public:
    JsonKind kind() const { return m_kind; }
    bool isString() const { return m_kind == JsonKind::String; }

    // The decoded string of a string value (empty for other kinds), as UTF-8 and as text.
    std::string_view utf8() const { return m_text; }
    QString string() const;
    // The literal of a number ("12.50", "-3", "1e3") or the word of true, false and null.
    std::string_view literal() const { return m_kind == JsonKind::String ? std::string_view() : m_text; }

    QString valueText();
    QString quotedText() const;          // quoted-text field
    QString strippedText();              // stripped-text field
    int integer(int defaultValue) const; // integer field

    // Visit an object's pairs in document order (key decoded, as UTF-8) or an array's elements.
    // False when the value is not of that kind or the text is malformed; the walk then stops.
    bool forEachPair(const std::function<void(std::string_view key, JsonValue &value)> &visit);
    bool forEachElement(const std::function<void(JsonValue &value)> &visit);

private:
    friend class JsonWalk;
    JsonValue(JsonWalk *walk, void *value) : m_walk(walk), m_value(value) {}
    bool load();

    JsonWalk *m_walk;
    void *m_value; // the parser's value, kept out of this header
    JsonKind m_kind = JsonKind::Null;
    std::string_view m_text; // decoded string, number literal or word
    bool m_consumed = false;
};

// Walks the pairs of the top-level object of a UTF-8 text. False when the text is not valid
// JSON or its top-level value is not an object; pairs met before an error in the text have
// already been handed over, so a caller that must not act on a broken text collects first.
bool JsonVisitObject(const QByteArray &utf8, const std::function<void(std::string_view key, JsonValue &value)> &visit);

// One pair of an object read whole: enough for every field reader.
struct JsonPair {
    QString key;
    JsonKind kind = JsonKind::Null;
    QString valueText; // JsonValueText of the value
    QString string;    // the decoded string of a string value, else empty
};

// All pairs of the top-level object, in document order; nothing when the text is malformed or
// its top-level value is not an object.
std::optional<QList<JsonPair>> JsonReadPairs(const QByteArray &utf8);

QString JsonValueText(JsonValue &value);

// A string value's text form: the decoded string with each double quote preceded by a backslash,
// between double quotes. Nothing else is escaped.
QString JsonQuoteString(QStringView decoded);

// Backslash escapes to characters: \" \/ \\ \b \f \n \r \t and \u with up to four hex digits
// (a space when they are not hex; the scan always moves six on). Any other backslash is kept
// as it stands, and so is a backslash that ends the text.
QString JsonUnescape(QStringView s);

// The quoted string at the start of s, unescaped; empty when s does not begin with a double quote
// or the string is not closed.
QString JsonReadQuoted(QStringView s);

// The field readers on a pair read whole.
// Quoted text: a string value's decoded string, exactly; empty for any other kind. (The decoded
// string is not unescaped again, so "C:\new" or a trailing backslash come through unchanged.)
QString JsonQuotedField(const JsonPair &pair);
// Stripped text: the value text without its double quotes; nothing is unescaped.
QString JsonStrippedField(const JsonPair &pair);
// Integer: the value text when it is an optional minus and decimal digits within 32 bits, else d.
int JsonIntegerField(const JsonPair &pair, int defaultValue);

// The same readers on a value text (used by the pair readers and by the walk's fast paths).
QString JsonStrippedText(QStringView valueText);
int JsonIntegerText(std::string_view valueText, int defaultValue);
int JsonIntegerText(QStringView valueText, int defaultValue);
