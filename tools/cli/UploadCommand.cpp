/*
 * Sends one catalogue (goods, tasks or operators) to the scales ticked for upload, then reports
 * for each scale whether it took it. SaveToScales does the work through an UploadContext whose
 * makeClient wraps each real HTTP client in a RecordingClient, so every request's outcome lands in
 * an UploadLedger. CliUploadView turns the upload's view calls into terminal progress and keeps
 * the text of a refusal. After the upload, each ticked row is judged from its stored online state
 * and the ledger, and any failing row gives ExitSomeScalesFailed.
 */
#include "Cli.h"

#include "base/Log.h"
#include "scales/ScalesRegister.h"
#include "scales/Upload.h"
#include "scales/UploadHttp.h"

#include <QFile>
#include <QHash>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>

#include <memory>

namespace {

// The connection text of a request's address ("http://" + connection + "/...").
QString connectionOf(const QString &url)
{
    const QString rest = url.mid(url.indexOf(QLatin1String("://")) + 3);
    return rest.left(rest.indexOf(QLatin1Char('/')));
}

// What each scale's requests finally gave. The upload tries each request a few times; a request
// counts by its last attempt, so a scale fails when any of its requests failed for good.
struct UploadLedger {
    QHash<QString, bool> lastOutcome; // connection + " " + url + " " + file -> succeeded
    QSet<QString> reached;            // connections that got at least one request

    // Inserting under the same key overwrites the old value, so a retried request keeps only its
    // last outcome: a failure followed by a success counts as a success.
    void record(const QString &url, const QString &file, bool ok)
    {
        const QString connection = connectionOf(url);
        reached.insert(connection);
        lastOutcome.insert(connection + QLatin1Char(' ') + url + QLatin1Char(' ') + file, ok);
    }
    bool failed(const QString &connection) const
    {
        for (auto it = lastOutcome.cbegin(); it != lastOutcome.cend(); ++it)
            if (!it.value() && it.key().startsWith(connection + QLatin1Char(' ')))
                return true;
        return false;
    }
};

// Passes every call on to the inner client and records the outcome of each delete or post in the
// shared ledger, which must outlive the client.
class RecordingClient : public UploadHttpClient
{
public:
    RecordingClient(std::unique_ptr<UploadHttpClient> inner, UploadLedger &ledger)
        : m_inner(std::move(inner)), m_ledger(ledger)
    {
    }
    bool deleteRequest(const QString &url) override
    {
        const bool ok = m_inner->deleteRequest(url);
        m_ledger.record(url, QString(), ok);
        return ok;
    }
    bool postFile(const QString &url, const QString &field, const QString &filePath, QByteArray *answerBody) override
    {
        const bool ok = m_inner->postFile(url, field, filePath, answerBody);
        m_ledger.record(url, filePath, ok);
        return ok;
    }
    int statusCode() const override { return m_inner->statusCode(); }
    QString statusText() const override { return m_inner->statusText(); }

private:
    std::unique_ptr<UploadHttpClient> m_inner;
    UploadLedger &m_ledger;
};

class CliUploadView : public UploadView
{
public:
    explicit CliUploadView(TerminalProgress &progress) : m_progress(progress) {}
    // showNoScales and showNoneTicked only store a text. runUpload turns a non-empty problem into
    // a failed run once SaveToScales returns.
    void showNoScales() override { m_problem = kNoScalesText; }
    void showNoneTicked() override { m_problem = kNoneTickedText; }
    void uploadStarted() override { m_progress.showProgress(0, kUploadingText, false); }
    void uploadFinished() override { m_progress.hideProgressLater(); }
    void keepAlive() override { m_progress.keepAlive(); }
    const QString &problem() const { return m_problem; }

private:
    TerminalProgress &m_progress;
    QString m_problem;
};

} // namespace

int runUpload(const CliOptions &options)
{
    const QString what = options.arguments.value(0);
    WorkMode catalogue;
    // Exactly one argument is accepted, and it chooses both the session's work mode and the
    // catalogue that is sent.
    if (options.arguments.size() == 1 && what == QLatin1String("goods"))
        catalogue = WorkMode::UploadGoods;
    else if (options.arguments.size() == 1 && what == QLatin1String("tasks"))
        catalogue = WorkMode::UploadTask;
    else if (options.arguments.size() == 1 && what == QLatin1String("operators"))
        catalogue = WorkMode::UploadOperators;
    else
        throw CliError(ExitUsage, QStringLiteral("upload: say goods, tasks or operators (see vesotrek-cli --help)"));
    const QString command = QStringLiteral("upload ") + what;
    Session session(options, catalogue);
    // "Log.txt" holds the upload of this run, as it holds the window's uploads since its start.
    {
        // Opening with Truncate empties the log before the upload writes to it. A file that cannot
        // be opened is left as it is.
        QFile log(Log::uploadLogPath());
        if (log.open(QIODevice::WriteOnly | QIODevice::Truncate))
            log.close();
    }

    UploadLedger ledger;
    UploadContext context = programUploadContext();
    context.mode = catalogue;
    // The lambda holds the ledger by reference. ledger lives until runUpload ends, which is past
    // every client that SaveToScales makes.
    context.makeClient = [&ledger] { return std::make_unique<RecordingClient>(makeUploadHttpClient(), ledger); };
    TerminalProgress progress(options.quiet);
    CliUploadView view(progress);
    SaveToScales(context, view);
    if (!view.problem().isEmpty())
        throw CliError(ExitFailed, QStringLiteral("%1: %2 (%3)").arg(command, view.problem(), session.folder()));

    int failed = 0, total = 0;
    for (const ScalesRow &row : ScalesRegister::ticked(session.db(), ScalesTick::Upload)) {
        ++total;
        // A scale counts as loaded only if it is online in the register, got at least one request,
        // and has no request whose last attempt failed. A scale that was never reached gets the
        // longer explanation in its message.
        const bool ok = row.online() && ledger.reached.contains(row.connection) && !ledger.failed(row.connection);
        if (!ok) {
            ++failed;
            Out::error(QStringLiteral("%1: scale %2 (code %3) did not take the catalogue%4")
                           .arg(command, row.connection, row.scalesCode.isEmpty() ? QStringLiteral("-") : row.scalesCode,
                                ledger.reached.contains(row.connection)
                                    ? QString()
                                    : QStringLiteral(
                                        ": it does not answer, is not the registered scale, or has nothing to get")));
        }
        if (options.json)
            Out::line(QString::fromUtf8(QJsonDocument(QJsonObject{{QStringLiteral("id"), row.id},
                                                                  {QStringLiteral("connection"), row.connection},
                                                                  {QStringLiteral("code"), row.scalesCode},
                                                                  {QStringLiteral("ok"), ok}})
                                            .toJson(QJsonDocument::Compact)));
    }
    // In JSON mode only the per-scale lines are printed. Otherwise one summary note is printed,
    // such as "upload goods: 2 of 3 scales loaded" followed by the log path.
    if (!options.json)
        Out::note(options, QStringLiteral("%1: %2 of %3 scales loaded; requests in %4")
                               .arg(command)
                               .arg(total - failed)
                               .arg(total)
                               .arg(Log::uploadLogPath()));
    return failed ? ExitSomeScalesFailed : ExitDone;
}
