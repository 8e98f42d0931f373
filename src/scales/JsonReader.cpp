/*
 * Reads JSON with simdjson's on-demand parser. JsonVisitObject skips a byte-order mark, pads the
 * text and hands each top-level pair to a callback through JsonWalk, whose one failed flag stops
 * every nested loop. Each JsonValue is loaded once to learn its kind and, for scalars, its text.
 * An object or array stays unread until the callback walks it or asks for its raw text, and only
 * one of these can happen because the parser moves forward only. The remaining functions are text
 * helpers (quoting, unescaping, stripping quotes, bounded integers) used by JsonReadPairs and the
 * field readers.
 */
#include "scales/JsonReader.h"

#include <simdjson.h>

#include <limits>

namespace od = simdjson::ondemand;

namespace {

// Raw tokens can carry the whitespace that follows them: "12.50 \n" becomes "12.50".
std::string_view trimRight(std::string_view s)
{
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\n' || s.back() == '\r'))
        s.remove_suffix(1);
    return s;
}

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

// The parser hands over a number's token without checking it; a broken literal (12x, 1.e5, 01)
// makes the whole text malformed, as a validating parser would have it.
bool isNumberLiteral(std::string_view s)
{
    // Walks the JSON number grammar: "-0.5e+3" passes; "1.e5" fails at the 'e' after the dot.
    size_t i = 0;
    const size_t n = s.size();
    if (i < n && s[i] == '-')
        ++i;
    if (i >= n || !isDigit(s[i]))
        return false;
    // A leading zero takes no further digits, so "01" stops at i = 1 and fails the final check.
    if (s[i] == '0')
        ++i;
    else
        while (i < n && isDigit(s[i]))
            ++i;
    if (i < n && s[i] == '.') {
        ++i;
        if (i >= n || !isDigit(s[i]))
            return false;
        while (i < n && isDigit(s[i]))
            ++i;
    }
    if (i < n && (s[i] == 'e' || s[i] == 'E')) {
        ++i;
        if (i < n && (s[i] == '+' || s[i] == '-'))
            ++i;
        if (i >= n || !isDigit(s[i]))
            return false;
        while (i < n && isDigit(s[i]))
            ++i;
    }
    // The whole token must be consumed: "12x" stops at the x.
    return i == n;
}

QString fromUtf8(std::string_view s)
{
    return QString::fromUtf8(s.data(), qsizetype(s.size()));
}

int hexValue(QChar c)
{
    const char16_t u = c.unicode();
    if (u >= '0' && u <= '9')
        return u - '0';
    if (u >= 'a' && u <= 'f')
        return u - 'a' + 10;
    if (u >= 'A' && u <= 'F')
        return u - 'A' + 10;
    return -1;
}

} // namespace

// The state of one walk over a document: an error anywhere stops every loop above it, because
// iterating on after a failed access is not safe with this parser.
class JsonWalk
{
public:
    bool failed = false;

    static bool visitTop(od::document &doc, const std::function<void(std::string_view, JsonValue &)> &visit)
    {
        // Each top-level walk has its own state; every JsonValue made during it points here.
        JsonWalk walk;
        od::object object;
        // A top-level array or scalar returns false before any pair is visited.
        if (doc.get_object().get(object) != simdjson::SUCCESS)
            return false;
        if (!walk.pairs(object, visit))
            return false;
        // Text after the object (a second value, stray characters) makes the whole text malformed.
        return doc.current_location().error() == simdjson::OUT_OF_BOUNDS;
    }

    bool pairs(od::object &object, const std::function<void(std::string_view, JsonValue &)> &visit)
    {
        for (auto result : object) {
            od::field field;
            if (std::move(result).get(field) != simdjson::SUCCESS)
                return fail();
            std::string_view key;
            if (field.unescaped_key().get(key) != simdjson::SUCCESS)
                return fail();
            // The pointer refers to the value inside this iteration's field, which is why a
            // JsonValue is valid only inside its callback.
            JsonValue value(this, &field.value());
            if (!value.load())
                return fail();
            visit(key, value);
            // The callback returns nothing, so a failure deep inside it shows only through the
            // shared flag; it is checked before the parser is advanced again.
            if (failed)
                return false;
        }
        return !failed;
    }

    bool elements(od::array &array, const std::function<void(JsonValue &)> &visit)
    {
        for (auto result : array) {
            od::value element;
            if (std::move(result).get(element) != simdjson::SUCCESS)
                return fail();
            JsonValue value(this, &element);
            if (!value.load())
                return fail();
            visit(value);
            if (failed)
                return false;
        }
        return !failed;
    }

    // Returns false so that callers can write return fail().
    bool fail()
    {
        failed = true;
        return false;
    }
};

bool JsonValue::load()
{
    auto &value = *static_cast<od::value *>(m_value);
    od::json_type type;
    if (value.type().get(type) != simdjson::SUCCESS)
        return false;
    switch (type) {
    case od::json_type::object:
        m_kind = JsonKind::Object;
        return true;
    case od::json_type::array:
        m_kind = JsonKind::Array;
        return true;
    case od::json_type::string:
        m_kind = JsonKind::String;
        // get_string consumes the value; m_text views the decoded copy the parser holds.
        m_consumed = true;
        return value.get_string().get(m_text) == simdjson::SUCCESS;
    case od::json_type::number:
        m_kind = JsonKind::Number;
        // The parser has not checked a number's token yet, so it is checked here and a bad literal
        // fails the whole walk.
        m_text = trimRight(value.raw_json_token());
        return isNumberLiteral(m_text);
    case od::json_type::boolean:
        m_text = trimRight(value.raw_json_token());
        // Any word other than true or false fails the load.
        m_kind = m_text == "true" ? JsonKind::True : JsonKind::False;
        return m_text == "true" || m_text == "false";
    case od::json_type::null:
        m_kind = JsonKind::Null;
        m_text = trimRight(value.raw_json_token());
        return m_text == "null";
    }
    // A type outside the cases above fails the load.
    return false;
}

QString JsonValue::string() const
{
    return m_kind == JsonKind::String ? fromUtf8(m_text) : QString();
}

QString JsonValue::valueText()
{
    switch (m_kind) {
    case JsonKind::String:
        // Only double quotes are escaped, so a decoded newline or backslash appears raw in the
        // text form.
        return JsonQuoteString(string());
    case JsonKind::Number:
    case JsonKind::True:
    case JsonKind::False:
    case JsonKind::Null:
        return fromUtf8(m_text);
    case JsonKind::Object:
    case JsonKind::Array:
        break;
    }
    // A container yields its text only once: after forEachPair, forEachElement or an earlier
    // valueText call, or after any failure of the walk, it gives an empty string.
    if (m_consumed || m_walk->failed)
        return QString();
    m_consumed = true;
    auto &value = *static_cast<od::value *>(m_value);
    std::string_view raw;
    if (m_kind == JsonKind::Object) {
        od::object object;
        // raw_json gives the container's text as written, from opening to closing bracket; an
        // error here fails the whole walk.
        if (value.get_object().get(object) != simdjson::SUCCESS || object.raw_json().get(raw) != simdjson::SUCCESS) {
            m_walk->fail();
            return QString();
        }
    } else {
        od::array array;
        if (value.get_array().get(array) != simdjson::SUCCESS || array.raw_json().get(raw) != simdjson::SUCCESS) {
            m_walk->fail();
            return QString();
        }
    }
    return fromUtf8(trimRight(raw));
}

QString JsonValue::quotedText() const
{
    // The decoded string, exactly; empty for other kinds.
    return string();
}

QString JsonValue::strippedText()
{
    if (m_kind == JsonKind::String) {
        // The text form escapes each inner quote with a backslash; stripping the quotes leaves
        // that backslash in the quote's place.
        QString s = string();
        // A string a"b has the text form "a\"b"; stripping its quotes leaves a\b, and so does this
        // replacement.
        s.replace(QLatin1Char('"'), QLatin1Char('\\'));
        return s;
    }
    if (m_kind == JsonKind::Object || m_kind == JsonKind::Array)
        return JsonStrippedText(valueText());
    return fromUtf8(m_text);
}

int JsonValue::integer(int defaultValue) const
{
    // Only a plain integer literal counts: "12.50" or "1e3" gives the default.
    return m_kind == JsonKind::Number ? JsonIntegerText(m_text, defaultValue) : defaultValue;
}

bool JsonValue::forEachPair(const std::function<void(std::string_view, JsonValue &)> &visit)
{
    // A wrong kind or a second visit returns false without failing the walk; only parser errors
    // set the failed flag.
    if (m_kind != JsonKind::Object || m_consumed || m_walk->failed)
        return false;
    m_consumed = true;
    od::object object;
    if (static_cast<od::value *>(m_value)->get_object().get(object) != simdjson::SUCCESS)
        return m_walk->fail();
    // The nested loop shares this walk, so a failure inside it also stops the loops above.
    return m_walk->pairs(object, visit);
}

bool JsonValue::forEachElement(const std::function<void(JsonValue &)> &visit)
{
    if (m_kind != JsonKind::Array || m_consumed || m_walk->failed)
        return false;
    m_consumed = true;
    od::array array;
    if (static_cast<od::value *>(m_value)->get_array().get(array) != simdjson::SUCCESS)
        return m_walk->fail();
    return m_walk->elements(array, visit);
}

bool JsonVisitObject(const QByteArray &utf8, const std::function<void(std::string_view key, JsonValue &value)> &visit)
{
    std::string_view text(utf8.constData(), size_t(utf8.size()));
    if (text.substr(0, 3) == "\xEF\xBB\xBF")
        text.remove_prefix(3);
    // The parser needs padding past the end of the text; this is a padded copy.
    const simdjson::padded_string padded(text);

    // One parser per thread is kept for its buffers; a walk started from inside another walk's
    // callback gets its own.
    thread_local od::parser sharedParser;
    // Set while a walk on this thread uses the shared parser; a nested JsonVisitObject then builds
    // its own.
    thread_local bool sharedInUse = false;
    std::optional<od::parser> ownParser;
    od::parser *parser = &sharedParser;
    if (sharedInUse)
        parser = &ownParser.emplace();
    else
        sharedInUse = true;
    // Clears the flag on every return path, including the early one when iterate fails.
    struct Release {
        bool shared;
        ~Release()
        {
            if (shared)
                sharedInUse = false;
        }
    } release{parser == &sharedParser};

    od::document doc;
    if (parser->iterate(padded).get(doc) != simdjson::SUCCESS)
        return false;
    return JsonWalk::visitTop(doc, visit);
}

std::optional<QList<JsonPair>> JsonReadPairs(const QByteArray &utf8)
{
    QList<JsonPair> pairs;
    // Everything is collected first; on a malformed text the pairs already met are dropped and
    // nullopt is returned.
    const bool ok = JsonVisitObject(utf8, [&](std::string_view key, JsonValue &value) {
        JsonPair pair;
        pair.key = fromUtf8(key);
        pair.kind = value.kind();
        pair.string = value.string();
        // valueText consumes an object or array value as its raw text, so each pair carries
        // everything the field readers need.
        pair.valueText = value.valueText();
        pairs.append(std::move(pair));
    });
    if (!ok)
        return std::nullopt;
    return pairs;
}

QString JsonValueText(JsonValue &value)
{
    return value.valueText();
}

QString JsonQuoteString(QStringView decoded)
{
    QString out;
    // a"b becomes "a\"b"; backslashes are not doubled, so a\b becomes "a\b".
    out.reserve(decoded.size() + 2);
    out += QLatin1Char('"');
    for (QChar c : decoded) {
        if (c == QLatin1Char('"'))
            out += QLatin1Char('\\');
        out += c;
    }
    out += QLatin1Char('"');
    return out;
}

QString JsonUnescape(QStringView s)
{
    QString out;
    out.reserve(s.size());
    const qsizetype n = s.size();
    qsizetype p = 0;
    while (p < n) {
        const QChar c = s[p];
        // A backslash that ends the text is copied as it stands.
        if (c != QLatin1Char('\\') || p == n - 1) {
            out += c;
            ++p;
            continue;
        }
        const char16_t next = s[p + 1].unicode();
        switch (next) {
        case '"':
        case '/':
        case '\\':
            out += QChar(next);
            p += 2;
            break;
        case 'b':
            out += QChar(0x08);
            p += 2;
            break;
        case 'f':
            out += QChar(0x0C);
            p += 2;
            break;
        case 'n':
            out += QChar(0x0A);
            p += 2;
            break;
        case 'r':
            out += QChar(0x0D);
            p += 2;
            break;
        case 't':
            out += QChar(0x09);
            p += 2;
            break;
        case 'u': {
            // Up to four characters follow; fewer at the end of the text. Whatever they are,
            // the scan moves six on.
            const QStringView digits = s.mid(p + 2, qMin<qsizetype>(4, n - (p + 2)));
            int value = 0;
            bool hex = !digits.isEmpty();
            for (QChar d : digits) {
                const int h = hexValue(d);
                if (h < 0) {
                    hex = false;
                    break;
                }
                value = value * 16 + h;
            }
            // A lone surrogate stays a lone code unit here; converting it to UTF-8 later gives
            // the replacement character.
            out += hex ? QChar(char16_t(value)) : QLatin1Char(' ');
            p += 6;
            break;
        }
        // Unknown escape: only the backslash is copied here, and the next pass copies the
        // following character, so "\q" stays "\q".
        default:
            out += c;
            ++p;
            break;
        }
    }
    return out;
}

QString JsonReadQuoted(QStringView s)
{
    // An escaped character is skipped so that \" does not close the string: "a\"b" rest gives a"b.
    if (s.isEmpty() || s[0] != QLatin1Char('"'))
        return QString();
    for (qsizetype i = 1; i < s.size(); ++i) {
        if (s[i] == QLatin1Char('\\'))
            ++i;
        else if (s[i] == QLatin1Char('"'))
            return JsonUnescape(s.mid(1, i - 1));
    }
    return QString();
}

QString JsonQuotedField(const JsonPair &pair)
{
    return pair.kind == JsonKind::String ? pair.string : QString();
}

QString JsonStrippedField(const JsonPair &pair)
{
    return JsonStrippedText(pair.valueText);
}

int JsonIntegerField(const JsonPair &pair, int defaultValue)
{
    return JsonIntegerText(QStringView(pair.valueText), defaultValue);
}

QString JsonStrippedText(QStringView valueText)
{
    QString out;
    out.reserve(valueText.size());
    // Every double quote goes, escaped ones included, so their backslashes remain.
    for (QChar c : valueText)
        if (c != QLatin1Char('"'))
            out += c;
    return out;
}

int JsonIntegerText(std::string_view s, int defaultValue)
{
    size_t i = 0;
    const bool negative = !s.empty() && s[0] == '-';
    if (negative)
        i = 1;
    // Both "" and "-" give the default.
    if (i >= s.size())
        return defaultValue;
    qint64 value = 0;
    // The negative range reaches one further: "-2147483648" is accepted, "2147483648" gives the
    // default. Checking after each digit keeps value far below the qint64 limit.
    const qint64 limit = negative ? qint64(std::numeric_limits<int>::max()) + 1 : std::numeric_limits<int>::max();
    for (; i < s.size(); ++i) {
        if (!isDigit(s[i]))
            return defaultValue;
        value = value * 10 + (s[i] - '0');
        if (value > limit)
            return defaultValue;
    }
    return int(negative ? -value : value);
}

int JsonIntegerText(QStringView s, int defaultValue)
{
    // Longer texts give the default without being copied.
    if (s.size() > 64)
        return defaultValue;
    std::string ascii;
    ascii.reserve(size_t(s.size()));
    for (QChar c : s) {
        // A non-ASCII character cannot be a digit, so it gives the default.
        if (c.unicode() > 0x7F)
            return defaultValue;
        ascii += char(c.unicode());
    }
    return JsonIntegerText(std::string_view(ascii), defaultValue);
}
