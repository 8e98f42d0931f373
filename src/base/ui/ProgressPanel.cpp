/*
 * Implements Progress as a floating frame; its text, bars and cancel button live as long as the
 * panel and are only shown, hidden and reset. An operation calls showProgress first, which resets
 * the bar and the cancel flag. It then calls stepProgress per unit, may call offerCancel, and ends
 * with hideProgressLater. Each of these pumps events through keepAlive, so the panel repaints and
 * a cancel click is delivered while the operation runs.
 */
#include "base/ui/ProgressPanel.h"

#include <QCoreApplication>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

ProgressPanel::ProgressPanel(QWidget *anchor, QWidget *parent) : QFrame(parent), m_anchor(anchor)
{
    setObjectName(QStringLiteral("ProgressPanel"));
    setAccessibleName(QStringLiteral("Ход выполнения"));
    setFrameShape(QFrame::StyledPanel);
    setAutoFillBackground(true);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(6, 3, 6, 3);
    layout->setSpacing(2);
    m_text = new QLabel(QStringLiteral("Выполнение..."), this);
    m_text->setObjectName(QStringLiteral("ProgressTextPanel"));
    QFont bold = m_text->font();
    bold.setBold(true);
    m_text->setFont(bold);
    m_text->setAlignment(Qt::AlignCenter);
    m_bar = new QProgressBar(this);
    m_bar->setObjectName(QStringLiteral("ProgressBar"));
    m_bar->setAccessibleName(QStringLiteral("Ход выполнения"));
    m_bar->setTextVisible(false);
    m_endless = new QProgressBar(this);
    m_endless->setObjectName(QStringLiteral("UnlimitedProgressBar"));
    m_endless->setAccessibleName(QStringLiteral("Выполнение"));
    m_endless->setRange(0, 0); // a running marquee
    m_endless->setTextVisible(false);
    layout->addWidget(m_text);
    layout->addWidget(m_bar);
    m_cancel = new QPushButton(QStringLiteral("Прервать"), this);
    m_cancel->setObjectName(QStringLiteral("ProgressCancelButton"));
    m_cancel->setToolTip(QStringLiteral("Остановить операцию; то, что уже сделано, сохраняется"));
    // Clicked while a request to a scale holds the rest of the window's input back.
    m_cancel->setProperty(kTakesInputWhileBusy, true);
    m_cancel->hide();
    // The click only sets the flag read by cancelRequested, and it disables the button so a second
    // click adds nothing.
    connect(m_cancel, &QPushButton::clicked, this, [this] {
        m_cancelRequested = true;
        m_cancel->setEnabled(false);
        m_text->setText(QStringLiteral("Прерывание..."));
    });
    layout->addWidget(m_endless);
    layout->addWidget(m_cancel, 0, Qt::AlignHCenter);
    hide();

    m_hideTimer.setSingleShot(false);
    connect(&m_hideTimer, &QTimer::timeout, this, [this] {
        hide();
        m_hideTimer.stop();
    });
}

void ProgressPanel::showProgress(int total, const QString &text, bool determinate)
{
    // Stopping a pending hide keeps the panel on screen for a new operation started within a
    // second of the last one's end.
    m_hideTimer.stop();
    m_bar->setRange(0, qMax(total, 0));
    m_bar->setValue(0);
    const QRect anchor = m_anchor->geometry();
    // The panel is half the anchor's width, 50 high and 120 above the anchor's bottom. An anchor
    // at (0, 0) sized 800 × 600 gives (375, 480, 400, 50).
    setGeometry(anchor.x() + anchor.width() / 2 - 25, anchor.y() + anchor.height() - 120, anchor.width() / 2, 50);
    m_text->setText(text);
    m_bar->setVisible(determinate);
    m_endless->setVisible(!determinate);
    m_cancel->hide();
    m_cancelRequested = false;
    show();
    raise();
    keepAlive();
}

void ProgressPanel::stepProgress()
{
    // Clamped, so more steps than the total leave the bar full.
    m_bar->setValue(qMin(m_bar->value() + 1, m_bar->maximum()));
    keepAlive();
}

void ProgressPanel::offerCancel()
{
    m_cancelRequested = false;
    m_cancel->setEnabled(true);
    m_cancel->show();
    // Grows by the button's height plus 4. showProgress sets the height back to 50 and hides the
    // button, so this call must follow it.
    resize(width(), 50 + m_cancel->sizeHint().height() + 4);
    raise();
    keepAlive();
}

void ProgressPanel::hideProgressLater()
{
    m_hideTimer.setInterval(1000);
    m_hideTimer.start();
}

void ProgressPanel::keepAlive()
{
    QCoreApplication::processEvents();
}

int ProgressPanel::position() const
{
    return m_bar->value();
}
int ProgressPanel::total() const
{
    return m_bar->maximum();
}
QString ProgressPanel::text() const
{
    return m_text->text();
}
bool ProgressPanel::isDeterminate() const
{
    // Uses isHidden rather than isVisible, so the answer holds while the panel itself is hidden.
    return !m_bar->isHidden();
}
