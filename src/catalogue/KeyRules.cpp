#include "catalogue/KeyRules.h"

namespace KeyRules {

bool accepts(const KeyRule &rule, const QString &text, bool hasSelection, QChar typed)
{
    if (typed == QLatin1Char('\b'))
        return true;
    if (rule.chars == KeyRule::Chars::Digits && (typed < QLatin1Char('0') || typed > QLatin1Char('9')))
        return false;
    switch (rule.limitKind) {
    case KeyRule::Limit::Length:
        return text.size() < rule.limit;
    case KeyRule::Limit::LengthUnlessSelected:
        return hasSelection || text.size() < rule.limit;
    case KeyRule::Limit::Number: {
        // The number before the new digit decides, so one digit more than the limit's width can
        // still be typed. A text that is no number (an imported code) has no number rule.
        if (text.isEmpty())
            return 0 < rule.limit;
        qint64 value = 0;
        for (const QChar ch : text) {
            if (ch < QLatin1Char('0') || ch > QLatin1Char('9'))
                return true;
            value = value * 10 + (ch.unicode() - '0');
            if (value >= rule.limit)
                return false;
        }
        return value < rule.limit;
    }
    }
    return true;
}

} // namespace KeyRules
