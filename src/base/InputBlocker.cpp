/*
 * Installs itself as an event filter on the whole application for its lifetime, and only when made
 * on the application's thread. It swallows mouse, key, wheel, touch, context-menu and shortcut
 * events unless the receiver carries kTakesInputWhileBusy.
 */
#include "base/InputBlocker.h"

#include "base/Progress.h"

#include <QCoreApplication>
#include <QEvent>
#include <QThread>
#include <QVariant>

InputBlocker::InputBlocker()
{
    QCoreApplication *app = QCoreApplication::instance();
    // m_active also tells the destructor whether there is a filter to remove.
    m_active = app && QThread::currentThread() == app->thread();
    if (m_active)
        app->installEventFilter(this);
}

InputBlocker::~InputBlocker()
{
    if (m_active)
        QCoreApplication::instance()->removeEventFilter(this);
}

bool InputBlocker::eventFilter(QObject *receiver, QEvent *event)
{
    switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::ShortcutOverride:
    case QEvent::Shortcut:
    case QEvent::Wheel:
    case QEvent::ContextMenu:
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate:
    case QEvent::TouchEnd:
        // Returning true drops the event; a receiver without the property reads as false and is
        // blocked.
        return !(receiver && receiver->property(kTakesInputWhileBusy).toBool());
    default:
        return false;
    }
}
