/*
 * Runs an upload of goods, tasks or operators to every scale ticked for upload and records each
 * scale's outcome. SaveToScales checks the register, writes the payload files of the work mode and
 * passes them to SendFileToScales. That function probes each ticked scale, parses its active
 * selection and chooses between a full-catalogue send and a single-file send. ScaleSender wraps
 * one scale's DELETE and POST requests, with their retries and log lines, over the upload's one
 * UploadHttpClient. It also collects per-file notes, which recordUpload turns into one audit
 * event; the register columns are updated through ScalesRegister as each scale finishes.
 */
#include "scales/Upload.h"

#include "audit/AuditTrail.h"
#include "base/Clock.h"
#include "base/Error.h"
#include "base/Log.h"
#include "base/UserTime.h"
#include "catalogue/Goods.h"
#include "catalogue/Tasks.h"
#include "scales/ScalesRegister.h"
#include "scales/ScalesRegisterNotifier.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonObject>
#include <QLocale>

#include <optional>

namespace {

// Gives the file's folder with a trailing slash, so file names can be appended directly:
// "/data/packTable.json" gives "/data/".
QString folderOf(const QString &filePath)
{
    QString folder = QFileInfo(filePath).path();
    if (!folder.endsWith(QLatin1Char('/')))
        folder += QLatin1Char('/');
    return folder;
}

// What Log.txt keeps of a scale's reply: enough to read what it said, never pages of it.
QString logExcerpt(const QByteArray &body)
{
    // At most 1200 bytes are decoded, since 300 characters take at most four UTF-8 bytes each. The
    // text is returned whole only when neither limit was reached; otherwise it is cut to 300
    // characters and gets an ellipsis.
    constexpr qsizetype kLoggedChars = 300;
    const QString text = QString::fromUtf8(body.left(kLoggedChars * 4));
    if (text.size() <= kLoggedChars && body.size() <= kLoggedChars * 4)
        return text;
    qsizetype cut = qMin(kLoggedChars, text.size());
    // A cut between the two halves of a surrogate pair would leave half a character, so the cut
    // moves back by one.
    if (cut > 0 && text.at(cut - 1).isHighSurrogate())
        --cut;
    return text.left(cut) + QStringLiteral("…");
}

// One upload's requests to one scale, with their retries and log lines. It notes for the audit
// trail the hash of every file the scale accepted and what the scale answered last.
class ScaleSender
{
public:
    ScaleSender(UploadHttpClient &client, UploadView &view, const QString &connection, const QString &postPath)
        : m_client(client), m_view(view),
          m_clearUrl(QStringLiteral("http://") + connection + QStringLiteral("/clear") + postPath.mid(3)),
          m_postUrl(QStringLiteral("http://") + connection + QLatin1Char('/') + postPath),
          // The operators' file carries their PINs: the trail keeps its hash, not its bytes.
          m_keepContent(postPath != QLatin1String("set_operatorTable"))
    {
    }

    const QJsonArray &sentFiles() const { return m_sent; }
    int lastStatus() const { return m_client.statusCode(); }
    const QString &lastAnswer() const { return m_lastAnswer; }

    // The clear request alone, up to three attempts.
    bool clear()
    {
        // Each failed attempt is logged and lets the window run before the next one; only the
        // request's success counts, not any answer body.
        for (int attempt = 1; attempt <= kUploadAttempts; ++attempt) {
            logDelete(attempt);
            if (m_client.deleteRequest(m_clearUrl))
                return true;
            WriteLog(QStringLiteral("[SendFileToScales] Http.Delete Exception"));
            m_view.keepAlive();
        }
        return false;
    }

    // One file posted, up to three attempts.
    bool post(const QString &filePath)
    {
        for (int attempt = 1; attempt <= kUploadAttempts; ++attempt) {
            logPost(attempt);
            QByteArray body;
            // The body is read back on every attempt, so lastAnswer() reflects the latest attempt
            // whether it succeeded or not.
            const bool ok = m_client.postFile(m_postUrl, QStringLiteral("upload"), filePath, &body);
            finishPostAttempt(ok, body);
            if (ok) {
                noteSent(filePath);
                return true;
            }
        }
        return false;
    }

    // Clear and post as one attempt, up to three attempts; a failure of either fails the attempt.
    bool clearAndPost(const QString &filePath)
    {
        // The clear is repeated on every attempt. When it fails, the post is skipped and
        // finishPostAttempt logs the attempt as a post exception with an empty answer.
        for (int attempt = 1; attempt <= kUploadAttempts; ++attempt) {
            logDelete(attempt);
            QByteArray body;
            bool ok = m_client.deleteRequest(m_clearUrl);
            if (ok) {
                logPost(attempt);
                ok = m_client.postFile(m_postUrl, QStringLiteral("upload"), filePath, &body);
            }
            finishPostAttempt(ok, body);
            if (ok) {
                noteSent(filePath);
                return true;
            }
        }
        return false;
    }

private:
    void noteSent(const QString &filePath)
    {
        QFile file(filePath);
        // A file that cannot be read is still noted, with zero bytes, rather than skipped.
        const QByteArray bytes = file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
        // m_keepContent chooses between Audit::keepPayload and a plain SHA-256 of the bytes;
        // either result goes into the "sha256" field.
        const QByteArray sha = m_keepContent ? Audit::keepPayload(bytes) : Audit::sha256Hex(bytes);
        m_sent.append(QJsonObject{{"name", QFileInfo(filePath).fileName()},
                                  {"sha256", QString::fromLatin1(sha)},
                                  {"bytes", bytes.size()},
                                  {"kept", m_keepContent}});
    }

    void logDelete(int attempt)
    {
        WriteLog(QStringLiteral("[SendFileToScales] Http.Delete (try %1): ").arg(attempt) + m_clearUrl);
    }
    void logPost(int attempt)
    {
        WriteLog(QStringLiteral("[SendFileToScales] Http.Post (try %1): ").arg(attempt) + m_postUrl);
    }
    void finishPostAttempt(bool ok, const QByteArray &body)
    {
        // m_lastAnswer is overwritten on every attempt, including failed ones that bring an empty
        // body.
        m_lastAnswer = logExcerpt(body);
        if (ok)
            WriteLog(QStringLiteral("[SendFileToScales] Http.Post Result: ") + logExcerpt(body));
        else
            WriteLog(QStringLiteral("[SendFileToScales] Http.Post Exception"));
        // The status line is written after success and failure alike; when nothing came back, the
        // client reports 0.
        WriteLog(QStringLiteral("[SendFileToScales] Http.Post Responce: ") + QString::number(m_client.statusCode())
                 + QLatin1Char(' ') + logExcerpt(m_client.statusText().toUtf8()));
        m_view.keepAlive();
    }

    UploadHttpClient &m_client;
    UploadView &m_view;
    const QString m_clearUrl;
    const QString m_postUrl;
    const bool m_keepContent;
    QJsonArray m_sent;
    QString m_lastAnswer;
};

QString catalogueOf(const QString &postPath)
{
    // Any post path other than the goods and task paths is recorded as the operators' catalogue.
    if (postPath == QLatin1String("set_packTable"))
        return QStringLiteral("goods");
    if (postPath == QLatin1String("set_taskTable"))
        return QStringLiteral("tasks");
    return QStringLiteral("operators");
}

// One event per scale and upload: what was sent (each file's SHA-256), what the scale answered,
// and whether it now holds the whole catalogue.
void recordUpload(const ScalesRow &row, const QString &postPath, const QString &answeredCode, bool ok,
                  const ScaleSender *sender, const QString &failure = {})
{
    QJsonObject details{{"catalogue", catalogueOf(postPath)},
                        {"selection", row.activeGoods},
                        {"ok", ok},
                        {"files", sender ? sender->sentFiles() : QJsonArray()}};
    // Without a sender, as when the probe failed, the event has no status or answer, only the
    // reason given in failure.
    if (sender) {
        details.insert(QStringLiteral("status"), sender->lastStatus());
        details.insert(QStringLiteral("answer"), sender->lastAnswer());
    }
    if (!failure.isEmpty())
        details.insert(QStringLiteral("failure"), failure);
    // The code the scale answered takes precedence; when the probe brought none, the registered
    // code is recorded instead.
    Audit::record(AuditKind::Upload, details, row.connection, answeredCode.isEmpty() ? row.scalesCode : answeredCode);
}

// All goods: one clear, then every packTable file of the folder in the order the folder lists
// them. The scale counts as loaded only when every file got through: a scale left holding part
// of the catalogue is offline and keeps the date of its last complete upload.
bool sendAllGoods(const UploadContext &context, ScaleSender &sender, const ScalesRow &row, const QString &folder)
{
    // A failed clear returns before any post is made or any register column changes.
    if (!sender.clear())
        return false; // the scale keeps its previous state
    const QStringList files = QDir(folder).entryList({QStringLiteral("packTable*.json")}, QDir::Files, QDir::Name);
    // Each failing file marks the scale offline, but the remaining files are still posted;
    // markUploaded runs only when no file failed.
    bool allSent = true;
    for (const QString &name : files) {
        if (!sender.post(folder + name)) {
            allSent = false;
            ScalesRegister::markOffline(context.db, row.id);
        }
    }
    if (allSent)
        ScalesRegister::markUploaded(context.db, row.id, UploadDateText(Clock::now()));
    return allSent;
}

bool sendPair(const UploadContext &context, ScaleSender &sender, const ScalesRow &row, const QString &filePath)
{
    // On success lastDate gets the current time in the user's format; a failure after the retries
    // marks the scale offline.
    if (sender.clearAndPost(filePath)) {
        ScalesRegister::markUploaded(context.db, row.id, UploadDateText(Clock::now()));
        return true;
    }
    ScalesRegister::markOffline(context.db, row.id);
    return false;
}

} // namespace

GoodsSelection ParseGoodsSelection(const QString &activeGoods)
{
    GoodsSelection selection;
    // Examples: "[42] Milk" gives code "42" and name "Milk"; "[42" gives code "42" and no name; a
    // text without a leading bracket gives only a name.
    if (activeGoods.startsWith(QLatin1Char('['))) {
        const qsizetype close = activeGoods.indexOf(QLatin1Char(']'));
        if (close < 0) {
            selection.code = activeGoods.mid(1);
        } else {
            selection.code = activeGoods.mid(1, close - 1);
            // When the text ends at the bracket, as in "[42]", the position lies past the end and
            // the name comes out empty.
            selection.name = activeGoods.mid(close + 2); // after "] "
        }
    } else {
        selection.name = activeGoods;
    }
    return selection;
}

QString ParseTaskSelection(const QString &activeGoods)
{
    if (!activeGoods.startsWith(QLatin1Char('[')))
        return {};
    // Example: "[17, 5 уп.] Box" gives "17". Without a comma the result is everything after the
    // bracket, and without a leading bracket it is empty.
    const qsizetype comma = activeGoods.indexOf(QLatin1Char(','));
    return comma < 0 ? activeGoods.mid(1) : activeGoods.mid(1, comma - 1);
}

QString UploadDateText(const QDateTime &when)
{
    return UserTime::dateTimeText(when);
}

void SendFileToScales(const UploadContext &context, UploadView &view, const QString &fileArgument,
                      const QString &whatToSend)
{
    WriteLog(QStringLiteral("[SendFileToScales] fname=") + fileArgument + QStringLiteral(", WhatToSend=") + whatToSend);
    // When no scale is ticked, nothing is probed, and only the first log line is written.
    if (ScalesRegister::tickedCount(context.db, ScalesTick::Upload) == 0) {
        view.showNoneTicked();
        return;
    }
    Q_ASSERT(context.makeClient && context.probe);
    // The grids hear of the whole upload once, when it is over.
    ScalesRegisterNotifier::Batch batch;
    std::unique_ptr<UploadHttpClient> client = context.makeClient();
    const auto &probe = context.probe;
    const QString folder = folderOf(fileArgument);
    const QString separator =
        context.decimalSeparator.isEmpty() ? QLocale::system().decimalPoint() : context.decimalSeparator;

    for (const ScalesRow &row : ScalesRegister::ticked(context.db, ScalesTick::Upload)) {
        view.keepAlive();
        const ProbeAnswer answer = probe(row.connection);
        // The scale at the registered address must be the registered one ("-": any code will do).
        if (!answer.ok || (answer.code != row.scalesCode && row.scalesCode != QLatin1String("-"))) {
            ScalesRegister::markOffline(context.db, row.id);
            recordUpload(row, whatToSend, answer.code, false, nullptr,
                         answer.ok ? QStringLiteral("code %1 answered, %2 registered").arg(answer.code, row.scalesCode)
                                   : QStringLiteral("no answer"));
            continue;
        }
        ScaleSender sender(*client, view, row.connection, whatToSend);
        bool ok = false;

        if (whatToSend == QLatin1String("set_packTable")) {
            const GoodsSelection selection = ParseGoodsSelection(row.activeGoods);
            // When the selection matches no stored goods, the whole catalogue is sent. Otherwise
            // only onegoods.json, for the first matching goods, is written and sent.
            const std::optional<qint64> id = Goods::firstIdOfSelection(context.db, selection.code, selection.name);
            if (!id) {
                ok = sendAllGoods(context, sender, row, folder);
            } else {
                WriteOneGoodsFile(context.db, folder, *id, separator);
                ok = sendPair(context, sender, row, folder + QStringLiteral("onegoods.json"));
            }
        } else if (whatToSend == QLatin1String("set_taskTable")) {
            const QString number = ParseTaskSelection(row.activeGoods);
            // A row whose task is not found is skipped before recordUpload, so it leaves no audit
            // event.
            const std::optional<qint64> task = Tasks::firstIdOfNumber(context.db, number);
            if (!task)
                continue; // no such task: the scale gets nothing and keeps its columns
            WriteOneTaskFile(context.db, folder, *task);
            ok = sendPair(context, sender, row, folder + QStringLiteral("onetask.json"));
        } else {
            // Any other post path, here the operators' file, is sent to each scale as it is,
            // through the same clear-and-post pair.
            ok = sendPair(context, sender, row, fileArgument);
        }
        recordUpload(row, whatToSend, answer.code, ok, &sender);
    }
}

void SaveToScales(const UploadContext &context, UploadView &view)
{
    if (ScalesRegister::count(context.db) == 0) {
        view.showNoScales();
        return;
    }
    if (ScalesRegister::tickedCount(context.db, ScalesTick::Upload) == 0) {
        view.showNoneTicked();
        return;
    }
    view.uploadStarted();
    view.keepAlive();
    // The destructor tells the view the upload finished on every way out, including an exception
    // thrown by a payload writer.
    struct Finish {
        UploadView &view;
        ~Finish() { view.uploadFinished(); }
    } finish{view};

    const QString &folder = context.dataFolder;
    switch (context.mode) {
    case WorkMode::UploadGoods:
        WritePackTableFiles(context.db, folder, context.goodsOrder);
        SendFileToScales(context, view, folder + QStringLiteral("packTable.json"), QStringLiteral("set_packTable"));
        break;
    case WorkMode::UploadTask:
        WriteTaskTableFile(context.db, folder);
        SendFileToScales(context, view, folder + QStringLiteral("taskTable.json"), QStringLiteral("set_taskTable"));
        break;
    case WorkMode::UploadOperators:
        WriteOperatorTableFile(context.db, folder, context.operatorsOrder);
        SendFileToScales(context, view, folder + QStringLiteral("operatorTable.json"),
                         QStringLiteral("set_operatorTable"));
        break;
    // Any other mode writes and sends nothing, though the view still sees the start and the
    // finish.
    default:
        break;
    }
}
