#include "base/ui/Mnemonic.h"

#include <QAbstractButton>

QString plainCaption(const QString &caption)
{
    // "&&" stands for one ampersand that is shown; a single "&" only marks the next letter.
    QString plain;
    plain.reserve(caption.size());
    for (qsizetype i = 0; i < caption.size(); ++i) {
        if (caption.at(i) == QLatin1Char('&')) {
            if (i + 1 < caption.size() && caption.at(i + 1) == QLatin1Char('&'))
                ++i;
            else
                continue;
        }
        plain += caption.at(i);
    }
    return plain;
}

QString plainCaption(const QAbstractButton *button)
{
    return plainCaption(button->text());
}
