/*
 * Builds a toolbar button with a 24-pixel icon from the parent's style and a minimum width of 70.
 */
#include "base/ui/ToolButton.h"

#include "base/ui/Mnemonic.h"

QToolButton *makeToolButton(QWidget *parent, const QString &objectName, const QString &caption, const QString &hint,
                            QStyle::StandardPixmap icon)
{
    auto *button = new QToolButton(parent);
    button->setObjectName(objectName);
    button->setText(caption);
    button->setToolTip(hint);
    // Strips the mnemonic ampersand so a screen reader reads the plain caption.
    button->setAccessibleName(plainCaption(caption));
    button->setIcon(parent->style()->standardIcon(icon));
    button->setIconSize(QSize(24, 24));
    button->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    button->setMinimumWidth(70);
    return button;
}
