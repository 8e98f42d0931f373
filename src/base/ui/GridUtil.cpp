/*
 * Finds grid columns by field name, either from a SQL model's record or from header data under
 * FieldNameRole, to retitle a column or to pick the column that stretches. Column fitting is done
 * by one ColumnFitter per grid, a child found again by its object name, so repeated calls reuse it
 * and its state. A fit sizes each visible column to its title and capped content. The stretching
 * column then takes the viewport width the others leave, never going under its own fitted or
 * user-set width. Viewport resizes, user drags and model resets with new dimensions run it again.
 */
#include "base/ui/GridUtil.h"

#include <QEvent>
#include <QHeaderView>
#include <QPointer>
#include <QSqlQueryModel>
#include <QSqlRecord>
#include <QTableView>

#include <algorithm>

QString columnFieldName(const QAbstractItemModel *model, int column)
{
    if (const auto *sql = qobject_cast<const QSqlQueryModel *>(model))
        return sql->record().fieldName(column);
    // Other models must supply the name as horizontal header data under FieldNameRole; without it,
    // the name is an empty string.
    return model->headerData(column, Qt::Horizontal, FieldNameRole).toString();
}

namespace {
bool sameLatinCaseInsensitive(const QString &a, const QString &b)
{
    if (a.size() != b.size())
        return false;
    for (qsizetype i = 0; i < a.size(); ++i) {
        char16_t x = a.at(i).unicode(), y = b.at(i).unicode();
        // Only A to Z are folded, by adding 32 to reach a to z. Cyrillic and other letters must
        // match exactly, so "Name" matches "NAME", but a Cyrillic name in another case does not
        // match.
        if (x >= u'A' && x <= u'Z')
            x += 32;
        if (y >= u'A' && y <= u'Z')
            y += 32;
        if (x != y)
            return false;
    }
    return true;
}
} // namespace

void SetColumnTitle(QTableView *grid, const QString &fieldName, const QString &caption)
{
    QAbstractItemModel *model = grid ? grid->model() : nullptr;
    if (!model)
        return;
    for (int column = 0; column < model->columnCount(); ++column) {
        // Only the first matching column is retitled; no match leaves the headers as they are.
        if (sameLatinCaseInsensitive(columnFieldName(model, column), fieldName)) {
            model->setHeaderData(column, Qt::Horizontal, caption, Qt::DisplayRole);
            return;
        }
    }
}

namespace {

// Keeps one grid's columns fitted and its stretching column filling the viewport. A child of the
// grid, so it goes with it.
class ColumnFitter : public QObject
{
public:
    static constexpr const char *kName = "GridColumnFitter";

    explicit ColumnFitter(QTableView *grid) : QObject(grid), m_grid(grid)
    {
        setObjectName(QLatin1String(kName));
        QHeaderView *header = grid->horizontalHeader();
        // The header's own stretching of the last section is turned off, since this fitter sets
        // the stretching column's width itself.
        header->setStretchLastSection(false);
        header->setResizeContentsPrecision(kGridFitRows);
        grid->viewport()->installEventFilter(this);
        connect(header, &QHeaderView::sectionResized, this, [this](int logical, int, int newSize) {
            // Resizes made by fit() and stretch() are skipped, so only the user's drags reset the
            // least width, and those resizes do not recurse into stretch().
            if (m_applying)
                return;
            // The user's own width of the stretching column is its new least width.
            if (logical == m_stretch)
                m_natural = newSize;
            // Dragging any other column changes the width left over, so the stretching column is
            // fitted again.
            stretch();
        });
    }

    void setStretchColumn(int column) { m_stretch = column; }

    void watch(QAbstractItemModel *model)
    {
        // The same model again keeps its existing connection, so repeated calls do not connect
        // twice.
        if (model == m_model)
            return;
        if (m_model)
            disconnect(m_model, nullptr, this, nullptr);
        m_model = model;
        if (model)
            connect(model, &QAbstractItemModel::modelReset, this, [this] {
                // A reset with the same row and column counts keeps the widths, including any the
                // user dragged. For example, a requery from 40 to 40 rows leaves them, while 40 to
                // 41 rows refits.
                if (m_model && (m_model->rowCount() != m_rows || m_model->columnCount() != m_columns))
                    fit();
            });
    }

    void fit()
    {
        QAbstractItemModel *model = m_grid->model();
        if (!model)
            return;
        m_rows = model->rowCount();
        m_columns = model->columnCount();
        QHeaderView *header = m_grid->horizontalHeader();
        // Set for the whole loop, so the sectionResized handler ignores these resizes.
        m_applying = true;
        for (int column = 0; column < model->columnCount(); ++column) {
            if (m_grid->isColumnHidden(column))
                continue;
            // The title whole; the content as far as it is reasonable.
            const int title = header->sectionSizeHint(column);
            const int content = std::min(static_cast<const QAbstractItemView *>(m_grid)->sizeHintForColumn(column),
                                         kGridFitMaxContentWidth);
            // Example: were the cap 300, a title hint of 80 and a content hint of 500 give 300,
            // and a title of 120 over content of 60 gives 120, so the title is never cut.
            const int width = std::max(title, content);
            header->resizeSection(column, width);
            if (column == m_stretch)
                m_natural = width;
        }
        m_applying = false;
        stretch();
    }

    void stretch()
    {
        QAbstractItemModel *model = m_grid->model();
        // No stretching column (−1), an index past the last column, or a hidden column leaves the
        // widths as they are.
        if (!model || m_stretch < 0 || m_stretch >= model->columnCount() || m_grid->isColumnHidden(m_stretch))
            return;
        QHeaderView *header = m_grid->horizontalHeader();
        int others = 0;
        // Sections are summed from the header, skipping hidden ones, so a hidden column takes no
        // room.
        for (int column = 0; column < header->count(); ++column)
            if (column != m_stretch && !header->isSectionHidden(column))
                others += header->sectionSize(column);
        // Example: a viewport 800 wide with 500 taken by the others gives 300. At 600 wide it
        // would give 100, so a least width of 150 wins and the columns overrun the viewport.
        const int wanted = std::max(m_natural, m_grid->viewport()->width() - others);
        // Leaving an equal width alone avoids a needless sectionResized signal.
        if (header->sectionSize(m_stretch) == wanted)
            return;
        m_applying = true;
        header->resizeSection(m_stretch, wanted);
        m_applying = false;
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        // Only the viewport's resize matters, since its width is what the stretching column fills.
        if (event->type() == QEvent::Resize && watched == m_grid->viewport())
            stretch();
        return QObject::eventFilter(watched, event);
    }

private:
    QTableView *m_grid;
    QPointer<QAbstractItemModel> m_model;
    // −1 means no column stretches.
    int m_stretch = -1;
    int m_natural = 0; // the stretching column's own width, below which it never goes
    int m_rows = -1;   // rows and columns at the last fit
    int m_columns = -1;
    // True while this object resizes sections itself.
    bool m_applying = false;
};

} // namespace

void FitColumnsToContents(QTableView *grid, int stretchColumn)
{
    if (!grid)
        return;
    // Looked up among direct children by object name, so each grid gets one fitter however often
    // this is called; the static_cast relies on only a ColumnFitter carrying that name.
    auto *fitter = static_cast<ColumnFitter *>(
        grid->findChild<QObject *>(QLatin1String(ColumnFitter::kName), Qt::FindDirectChildrenOnly));
    if (!fitter)
        fitter = new ColumnFitter(grid);
    fitter->setStretchColumn(stretchColumn);
    fitter->watch(grid->model());
    // A fit runs on every call, even when the model and the stretching column are unchanged.
    fitter->fit();
}

void FitColumnsToContents(QTableView *grid, const QString &stretchField)
{
    int stretch = -1;
    if (const QAbstractItemModel *model = grid ? grid->model() : nullptr)
        for (int column = 0; column < model->columnCount() && stretch < 0; ++column)
            if (columnFieldName(model, column) == stretchField)
                stretch = column;
    FitColumnsToContents(grid, stretch);
}
