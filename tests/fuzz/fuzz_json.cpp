// The JSON readers of scale answers: the walk over any depth, the pairs read whole and every
// field reader on what they give.

#include "scales/JsonReader.h"

#include <cstdint>
#include <functional>

namespace {

void walk(JsonValue &value, int depth)
{
    (void)value.kind();
    (void)value.string();
    (void)value.quotedText();
    (void)value.integer(-1);
    // Every reader runs on each value first. Past depth 64, recursion stops, so input nested
    // thousands deep cannot overflow the stack.
    if (depth > 64) {
        (void)value.strippedText();
        return;
    }
    if (value.kind() == JsonKind::Object)
        value.forEachPair([&](std::string_view, JsonValue &inner) { walk(inner, depth + 1); });
    else if (value.kind() == JsonKind::Array)
        value.forEachElement([&](JsonValue &inner) { walk(inner, depth + 1); });
    else
        (void)value.valueText();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    // The same bytes go through the visitor twice, then through the pair reader. The text helpers
    // get both the UTF-8 decoded string and the raw bytes.
    JsonVisitObject(bytes, [](std::string_view, JsonValue &value) { walk(value, 0); });
    JsonVisitObject(bytes, [](std::string_view, JsonValue &value) { (void)JsonValueText(value); });
    // When the pairs cannot be read, nothing comes back and the field readers are skipped.
    if (const auto pairs = JsonReadPairs(bytes)) {
        for (const JsonPair &pair : *pairs) {
            (void)JsonQuotedField(pair);
            (void)JsonStrippedField(pair);
            (void)JsonIntegerField(pair, 0);
        }
    }
    const QString text = QString::fromUtf8(bytes);
    (void)JsonUnescape(text);
    (void)JsonReadQuoted(text);
    (void)JsonStrippedText(text);
    (void)JsonIntegerText(text, 0);
    (void)JsonIntegerText(std::string_view(bytes.constData(), size_t(bytes.size())), 0);
    (void)JsonQuoteString(text);
    return 0;
}
