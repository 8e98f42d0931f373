/*
 * Puts a label over a grid's viewport that is shown only while the model has no rows, and fills it
 * from a callback each time it appears. The model's reset, insert, remove and layout signals call
 * update(). A filter on the viewport keeps the label's rectangle in step when the viewport is
 * resized.
 */
#include "base/ui/EmptyGridHint.h"

#include <QAbstractItemView>
#include <QEvent>
#include <QLabel>

namespace {

class EmptyGridHint : public QLabel
{
public:
    EmptyGridHint(QAbstractItemView *grid, std::function<QString()> text)
        : QLabel(grid->viewport()), m_grid(grid), m_text(std::move(text))
    {
        setObjectName(grid->objectName() + QStringLiteral("EmptyHint"));
        setAlignment(Qt::AlignCenter);
        setWordWrap(true);
        setTextFormat(Qt::PlainText);
        // Clicks pass through the label to the viewport, so the grid's menus and double clicks
        // still work on an empty grid.
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setForegroundRole(QPalette::PlaceholderText);
        grid->viewport()->installEventFilter(this);
    }

    void update()
    {
        const QAbstractItemModel *model = m_grid->model();
        // A missing model counts as not empty, so the label stays hidden.
        const bool empty = model && model->rowCount() == 0;
        if (empty) {
            setText(m_text());
            // A 16-pixel margin on each side: a 400 by 300 viewport gives a label at 16,16 sized
            // 368 by 268.
            setGeometry(m_grid->viewport()->rect().adjusted(16, 16, -16, -16));
        }
        setVisible(empty);
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched == m_grid->viewport() && event->type() == QEvent::Resize)
            setGeometry(m_grid->viewport()->rect().adjusted(16, 16, -16, -16));
        return QLabel::eventFilter(watched, event);
    }

private:
    QAbstractItemView *m_grid;
    std::function<QString()> m_text;
};

} // namespace

void ShowHintWhenEmpty(QAbstractItemView *grid, std::function<QString()> text)
{
    auto *hint = new EmptyGridHint(grid, std::move(text));
    QAbstractItemModel *model = grid->model();
    if (!model)
        return;
    const auto update = [hint] { hint->update(); };
    // The label is the context of each connection, so the connections end when the label is
    // destroyed with the viewport.
    QObject::connect(model, &QAbstractItemModel::modelReset, hint, update);
    QObject::connect(model, &QAbstractItemModel::rowsInserted, hint, update);
    QObject::connect(model, &QAbstractItemModel::rowsRemoved, hint, update);
    QObject::connect(model, &QAbstractItemModel::layoutChanged, hint, update);
    hint->update();
}
