#pragma once

#include <QString>

class QAbstractButton;

// Captions carry their keyboard mnemonic as "&" before the letter ("&Удалить": Alt+У). The user
// reads the caption without it; texts built from a caption (titles, names for screen readers)
// take it from here.
QString plainCaption(const QString &caption);
QString plainCaption(const QAbstractButton *button);
