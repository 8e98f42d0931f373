#include "base/ui/GridKeys.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QApplication>
#include <QEvent>
#include <QKeyEvent>
#include <QPointer>

namespace GridKeys {

namespace {

class GridKeyFilter : public QObject
{
public:
    GridKeyFilter(QAbstractItemView *grid, OpenRow open, DeleteRows remove)
        : QObject(grid), m_grid(grid), m_open(std::move(open)), m_remove(std::move(remove))
    {
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched != m_grid || event->type() != QEvent::KeyPress || !m_grid->isEnabled())
            return false;
        // Keys that a control over the grid (a drop-down list in a cell) left unused are not the
        // grid's.
        if (QApplication::focusWidget() != m_grid)
            return false;
        auto *key = static_cast<QKeyEvent *>(event);
        // The keypad's Enter carries the keypad modifier; any other modifier makes another key.
        const Qt::KeyboardModifiers modifiers = key->modifiers() & ~Qt::KeypadModifier;
        if (modifiers != Qt::NoModifier)
            return false;
        switch (key->key()) {
        case Qt::Key_Return:
        case Qt::Key_Enter: {
            const QModelIndex current = m_grid->currentIndex();
            if (!current.isValid() || !m_open)
                return false;
            // A held key would open the editor again under its own question boxes.
            if (!key->isAutoRepeat())
                m_open(current);
            return true;
        }
        case Qt::Key_Delete:
            if (!m_remove)
                return false;
            if (!key->isAutoRepeat())
                m_remove();
            return true;
        default:
            return false;
        }
    }

private:
    QAbstractItemView *m_grid;
    OpenRow m_open;
    DeleteRows m_remove;
};

} // namespace

void install(QAbstractItemView *grid, OpenRow open, DeleteRows remove)
{
    grid->installEventFilter(new GridKeyFilter(grid, std::move(open), std::move(remove)));
}

void install(QAbstractItemView *grid, QAbstractButton *deleteButton)
{
    const QPointer<QAbstractButton> button(deleteButton);
    install(
        grid, [grid](const QModelIndex &index) { emit grid->doubleClicked(index); },
        [button] {
            if (button && button->isEnabled())
                button->click();
        });
}

} // namespace GridKeys
