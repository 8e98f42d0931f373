#pragma once

#include <QString>

// Escapes a text for use between the double quotes of a JSON string, as every JSON file the
// program writes needs it: the two-character escapes for backspace, tab, line feed, form feed,
// carriage return, the double quote and the backslash; \u and four upper-case hexadecimal digits
// for the other control characters below U+0020. Everything else, the slash and all non-ASCII
// characters included, is written unchanged.
QString JsonEscape(const QString &text);
