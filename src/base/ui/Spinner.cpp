/*
 * Draws a ring of twelve dots whose brightness follows a frame counter driven by a timer, and
 * centres itself over a given widget while waiting.
 */
#include "base/ui/Spinner.h"

#include <QPainter>

namespace {
constexpr int kSize = 100;
constexpr int kDots = 12;
} // namespace

Spinner::Spinner(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("Animation"));
    setAccessibleName(QStringLiteral("Ожидание ответа весов"));
    setFixedSize(kSize, kSize);
    // Clicks and the background pass through to the grid beneath the dots.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
    m_timer.setInterval(50);
    connect(&m_timer, &QTimer::timeout, this, [this] {
        // Twelve frames of 50 ms give one full turn every 600 ms.
        m_frame = (m_frame + 1) % kDots;
        update();
    });
    hide();
}

void Spinner::placeOn(QWidget *grid)
{
    if (grid && parentWidget() != grid)
        setParent(grid);
    if (grid)
        move((grid->width() - kSize) / 2, (grid->height() - kSize) / 2);
    show();
    raise();
    m_timer.start();
}

void Spinner::stopAndHide()
{
    m_timer.stop();
    hide();
}

void Spinner::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.translate(kSize / 2.0, kSize / 2.0);
    for (int i = 0; i < kDots; ++i) {
        // The dot at the current frame is fully opaque and each one behind it is fainter. At frame
        // 3, dot 2 has age 1 and alpha 11/12, while dot 4 has age 11 and alpha 1/12.
        const int age = (m_frame - i + kDots) % kDots;
        QColor colour(40, 110, 190);
        colour.setAlphaF(1.0 - age / double(kDots));
        painter.save();
        painter.rotate(i * 360.0 / kDots);
        painter.setPen(Qt::NoPen);
        painter.setBrush(colour);
        painter.drawEllipse(QPointF(0, -34), 6, 6);
        painter.restore();
    }
}
