/*
 * Installs one event filter per editor panel that turns the panel's unused Enter and Escape into
 * clicks on its buttons. The filter is a child of the panel and goes with it. The buttons are held
 * through QPointer, so a deleted button reads as null and is skipped.
 */
#include "base/ui/EditorKeys.h"

#include <QAbstractButton>
#include <QApplication>
#include <QEvent>
#include <QKeyEvent>
#include <QPointer>
#include <QWidget>

namespace EditorKeys {

namespace {

class EditorKeyFilter : public QObject
{
public:
    EditorKeyFilter(QWidget *panel, QAbstractButton *save, QAbstractButton *cancel)
        : QObject(panel), m_panel(panel), m_save(save), m_cancel(cancel)
    {
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched != m_panel || event->type() != QEvent::KeyPress)
            return false;
        auto *key = static_cast<QKeyEvent *>(event);
        // Any modifier other than the keypad's leaves the key alone, so Ctrl+Enter or Shift+Escape
        // go on as usual.
        if ((key->modifiers() & ~Qt::KeypadModifier) != Qt::NoModifier)
            return false;
        QAbstractButton *target = nullptr;
        switch (key->key()) {
        case Qt::Key_Return:
        case Qt::Key_Enter: {
            // The user who moved to "Отменить" and pressed Enter means "Отменить".
            auto *focused = qobject_cast<QAbstractButton *>(QApplication::focusWidget());
            // A focused button outside this panel does not count, so Enter then presses save.
            target = focused && m_panel->isAncestorOf(focused) ? focused : m_save.data();
            break;
        }
        case Qt::Key_Escape:
            target = m_cancel;
            break;
        default:
            return false;
        }
        // A held key would save again under the box of the first save's problems.
        if (target && target->isEnabled() && target->isVisible() && !key->isAutoRepeat())
            target->click();
        // The key is consumed even when no button is pressed, so a disabled save or a repeated key
        // does not reach the panel's parent.
        return true;
    }

private:
    QWidget *m_panel;
    QPointer<QAbstractButton> m_save;
    QPointer<QAbstractButton> m_cancel;
};

} // namespace

void install(QWidget *panel, QAbstractButton *save, QAbstractButton *cancel)
{
    panel->installEventFilter(new EditorKeyFilter(panel, save, cancel));
}

} // namespace EditorKeys
