#include "Cli.h"

#include "scales/ScalesRegister.h"
#include "scales/StatusPoll.h"

#include <QEventLoop>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSqlQuery>
#include <QTimer>

int runStatus(const CliOptions &options)
{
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
    bool finished = false;
    QObject::connect(&poller, &StatusPoller::cycleFinished, &loop, [&] { finished = true; });
    poller.ScalesStatusRefresh();
    if (!finished)
        loop.exec();
    progress.hideProgressLater();

    QSqlQuery q(session.db());
    q.setForwardOnly(true);
    q.exec(QStringLiteral("SELECT id, connection, name, scalesCode, isOnline, mode, modeStr, taskNumber, taskQuantity, "
                          "quantity, packCode, packName, operatorCode, operatorName FROM scales ORDER BY id"));
    QList<QStringList> table{{QStringLiteral("CONNECTION"), QStringLiteral("CODE"), QStringLiteral("STATE"),
                              QStringLiteral("MODE"), QStringLiteral("TASK"), QStringLiteral("PACKED"),
                              QStringLiteral("GOODS"), QStringLiteral("OPERATOR")}};
    int silent = 0;
    while (q.next()) {
        const QString connection = q.value(1).toString();
        const bool online = q.value(4).toString() == kScalesOnline;
        if (!online) {
            ++silent;
            Out::error(QStringLiteral("status: %1 does not answer").arg(connection));
        }
        if (options.json) {
            Out::line(
                QString::fromUtf8(QJsonDocument(QJsonObject{{QStringLiteral("id"), q.value(0).toLongLong()},
                                                            {QStringLiteral("connection"), connection},
                                                            {QStringLiteral("name"), q.value(2).toString()},
                                                            {QStringLiteral("code"), q.value(3).toString()},
                                                            {QStringLiteral("online"), online},
                                                            {QStringLiteral("isOnline"), q.value(4).toString()},
                                                            {QStringLiteral("mode"), q.value(5).toInt()},
                                                            {QStringLiteral("modeStr"), q.value(6).toString()},
                                                            {QStringLiteral("taskNumber"), q.value(7).toString()},
                                                            {QStringLiteral("taskQuantity"), q.value(8).toInt()},
                                                            {QStringLiteral("quantity"), q.value(9).toInt()},
                                                            {QStringLiteral("packCode"), q.value(10).toString()},
                                                            {QStringLiteral("packName"), q.value(11).toString()},
                                                            {QStringLiteral("operatorCode"), q.value(12).toString()},
                                                            {QStringLiteral("operatorName"), q.value(13).toString()}})
                                      .toJson(QJsonDocument::Compact)));
            continue;
        }
        const QString goods = q.value(10).toString().isEmpty()
                                  ? q.value(11).toString()
                                  : QStringLiteral("[%1] %2").arg(q.value(10).toString(), q.value(11).toString());
        const QString op = q.value(12).toString().isEmpty()
                               ? q.value(13).toString()
                               : QStringLiteral("[%1] %2").arg(q.value(12).toString(), q.value(13).toString());
        table.append({connection, q.value(3).toString(), q.value(4).toString(), q.value(6).toString(),
                      q.value(7).toString(), QStringLiteral("%1/%2").arg(q.value(9).toInt()).arg(q.value(8).toInt()),
                      goods, op});
    }
    if (!options.json)
        Out::table(table);
    return silent ? ExitSomeScalesFailed : ExitDone;
}
