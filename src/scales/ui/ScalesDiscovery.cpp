#include "scales/ui/ScalesDiscovery.h"

#include "app/AppContext.h"
#include "app/ui/Spinner.h"
#include "catalogue/SelectGoods.h"
#include "db/Database.h"
#include "scales/ScalesRegister.h"
#include "scales/SearchingScales.h"

#include <QEventLoop>
#include <QLabel>
#include <QTimer>

void RunScalesSearchOnPage(Spinner *spinner, QWidget *grid, QLabel *operationLabel, int usedForRegsOfNewRows)
{
    SpinnerGuard busy(spinner, grid);
    operationLabel->show();
    const TSearchResult found = RunScalesSearch(Discovery::defaultConfig(), [operationLabel](const QString &status) {
        operationLabel->setText(status);
        // Let the window live for a moment; the pass runs on its own thread.
        QEventLoop loop;
        QTimer::singleShot(20, &loop, &QEventLoop::quit);
        loop.exec();
    });
    operationLabel->clear();
    operationLabel->hide();
    const QSqlDatabase db = Db::mainConnection();
    const QString firstEntry =
        SelectGoods::selectGoodsBoxEntries(db, appContext().mode).value_or(QStringList()).value(0);
    MergeFoundScales(db, found, usedForRegsOfNewRows, firstEntry);
}
