/*
 * Runs the shared scales search for a page and merges the finds into the main register. When a
 * spinner is given, the guard keeps the busy animation on the grid until the function returns,
 * including when the merge throws.
 */
#include "scales/ui/ScalesDiscovery.h"

#include "base/AppContext.h"
#include "base/ui/MessageBox.h"
#include "base/ui/Spinner.h"
#include "catalogue/SelectGoods.h"
#include "db/Database.h"
#include "scales/SearchingScales.h"

#include <QEventLoop>
#include <QLabel>
#include <QTimer>

#include <optional>

void RunScalesSearchOnPage(Spinner *spinner, QWidget *grid, QLabel *operationLabel, int usedForRegsOfNewRows)
{
    std::optional<SpinnerGuard> busy;
    if (spinner)
        busy.emplace(spinner, grid);
    operationLabel->show();
    const SearchResult found = RunScalesSearch(Discovery::defaultConfig(), [operationLabel](const QString &status) {
        operationLabel->setText(status);
        // Let the window live for a moment; the pass runs on its own thread.
        QEventLoop loop;
        // The status callback spins a local event loop for 20 ms, so the window repaints the new
        // status while the search goes on.
        QTimer::singleShot(20, &loop, &QEventLoop::quit);
        loop.exec();
    });
    operationLabel->clear();
    operationLabel->hide();
    const QSqlDatabase db = Db::mainConnection();
    const int leftOut = MergeFoundScales(db, found, usedForRegsOfNewRows, SelectGoods::firstEntry(db, appContext().mode));
    // Scales that were left out of the merge are reported in one information box, parented to the
    // grid's window when there is a grid.
    if (leftOut > 0)
        MessageBox::information(grid ? grid->window() : nullptr, QStringLiteral("Поиск весов"),
                                leftOutScalesText(leftOut));
}
