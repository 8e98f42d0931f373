/*
 * Runs one status poll of every registered scale and prints each row's mode, task progress, pack
 * and operator. A StatusPoller with its period set to 0 is started once, and a local QEventLoop
 * waits for its cycleFinished signal while a 200 ms timer keeps the progress display alive. The
 * results are then read back from ScalesRegister, not taken from the poller. Any scale that does
 * not answer is named on the error output and makes the exit code ExitSomeScalesFailed.
 */
#include "Cli.h"

#include "scales/ScalesRegister.h"
#include "scales/StatusPoll.h"

#include <QEventLoop>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTimer>

int runStatus(const CliOptions &options)
{
    // status takes no positional arguments; any that are given are echoed back in the usage error.
    if (!options.arguments.isEmpty())
        throw CliError(ExitUsage, QStringLiteral("status: unexpected %1").arg(options.arguments.join(QLatin1Char(' '))));
    Session session(options, WorkMode::ScalesStatus);
    TerminalProgress progress(options.quiet);
    progress.showProgress(0, QStringLiteral("Опрос весов..."), false);

    // One cycle of the status page's refresh, with the periodic refresh left off.
    StatusPoller poller;
    poller.setRefreshPeriod(0);
    QEventLoop loop;
    QObject::connect(&poller, &StatusPoller::cycleFinished, &loop, &QEventLoop::quit);
    QTimer spin;
    QObject::connect(&spin, &QTimer::timeout, &loop, [&] { progress.keepAlive(); });
    spin.start(200);
    // The flag catches a cycle that finishes inside ScalesStatusRefresh itself. Calling quit() on
    // a loop that is not yet running does not stop a later exec(), which would then wait for a
    // signal that has already come.
    bool finished = false;
    QObject::connect(&poller, &StatusPoller::cycleFinished, &loop, [&] { finished = true; });
    poller.ScalesStatusRefresh();
    if (!finished)
        loop.exec();
    progress.hideProgressLater();

    QList<QStringList> table{{QStringLiteral("CONNECTION"), QStringLiteral("CODE"), QStringLiteral("STATE"),
                              QStringLiteral("MODE"), QStringLiteral("TASK"), QStringLiteral("PACKED"),
                              QStringLiteral("GOODS"), QStringLiteral("OPERATOR")}};
    int silent = 0;
    // Offline rows are reported on the error output in both output modes, and they still get their
    // own JSON line or table row.
    for (const ScalesRow &row : ScalesRegister::rows(session.db())) {
        if (!row.online()) {
            ++silent;
            Out::error(QStringLiteral("status: %1 does not answer").arg(row.connection));
        }
        if (options.json) {
            Out::line(QString::fromUtf8(QJsonDocument(QJsonObject{{QStringLiteral("id"), row.id},
                                                                  {QStringLiteral("connection"), row.connection},
                                                                  {QStringLiteral("name"), row.name},
                                                                  {QStringLiteral("code"), row.scalesCode},
                                                                  {QStringLiteral("online"), row.online()},
                                                                  {QStringLiteral("isOnline"), row.isOnline},
                                                                  {QStringLiteral("mode"), row.mode},
                                                                  {QStringLiteral("modeStr"), row.modeStr},
                                                                  {QStringLiteral("taskNumber"), row.taskNumber},
                                                                  {QStringLiteral("taskQuantity"), row.taskQuantity},
                                                                  {QStringLiteral("quantity"), row.quantity},
                                                                  {QStringLiteral("packCode"), row.packCode},
                                                                  {QStringLiteral("packName"), row.packName},
                                                                  {QStringLiteral("operatorCode"), row.operatorCode},
                                                                  {QStringLiteral("operatorName"), row.operatorName}})
                                            .toJson(QJsonDocument::Compact)));
            continue;
        }
        // Code "P1" with name "Box" gives "[P1] Box"; an empty code leaves just the name.
        const auto named = [](const QString &code, const QString &name) {
            return code.isEmpty() ? name : QStringLiteral("[%1] %2").arg(code, name);
        };
        // PACKED shows the quantity over the task's quantity, for example 12/50.
        table.append({row.connection, row.scalesCode, row.isOnline, row.modeStr, row.taskNumber,
                      QStringLiteral("%1/%2").arg(row.quantity).arg(row.taskQuantity),
                      named(row.packCode, row.packName), named(row.operatorCode, row.operatorName)});
    }
    if (!options.json)
        Out::table(table);
    return silent ? ExitSomeScalesFailed : ExitDone;
}
