#pragma once

#include <QChar>
#include <QString>

// What a catalogue edit accepts from the keyboard. Each typed character is checked against the
// edit's text before the character goes in; a refused key is dropped without a sound.
// Backspace and keys that type nothing (arrows, Delete, shortcuts) always pass.
struct KeyRule {
    enum class Chars { Any, Digits };
    enum class Limit {
        Length,               // refused when the edit already holds `limit` or more characters
        LengthUnlessSelected, // the same, but typing over a selection is allowed
        Number,               // refused when the number in the edit is `limit` or more (empty = 0)
    };
    Chars chars = Chars::Any;
    Limit limitKind = Limit::Length;
    qint64 limit = 0;
};

namespace KeyRules {
// Goods editor and search.
inline constexpr KeyRule goodsCode{KeyRule::Chars::Any, KeyRule::Limit::Length, 16};
inline constexpr KeyRule goodsName{KeyRule::Chars::Any, KeyRule::Limit::Length, 64};
inline constexpr KeyRule weight{KeyRule::Chars::Digits, KeyRule::Limit::LengthUnlessSelected, 10};
inline constexpr KeyRule goodsSearch{KeyRule::Chars::Any, KeyRule::Limit::Length, 32};
// Operators editor.
inline constexpr KeyRule operatorCode{KeyRule::Chars::Digits, KeyRule::Limit::Number, 2147483647};
inline constexpr KeyRule operatorName{KeyRule::Chars::Any, KeyRule::Limit::Length, 64};
inline constexpr KeyRule operatorPin{KeyRule::Chars::Digits, KeyRule::Limit::Length, 10};
// Tasks editor: number and goods code like the goods code, the name like the goods name, the
// quantity like a weight.
inline constexpr KeyRule taskNumber = goodsCode;
inline constexpr KeyRule taskGoodsCode = goodsCode;
inline constexpr KeyRule taskGoodsName = goodsName;
inline constexpr KeyRule quantity = weight;

// Whether the character `typed` may go into an edit now holding `text`.
bool accepts(const KeyRule &rule, const QString &text, bool hasSelection, QChar typed);
} // namespace KeyRules
