#pragma once

#include <QStyle>
#include <QToolButton>

// A page toolbar's button: its caption under its picture, the hint as tooltip; the caption also
// names it for screen readers.
QToolButton *makeToolButton(QWidget *parent, const QString &objectName, const QString &caption, const QString &hint,
                            QStyle::StandardPixmap icon);
