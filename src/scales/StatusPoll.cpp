#include "scales/StatusPoll.h"

#include "base/AppContext.h"
#include "base/Error.h"
#include "db/Database.h"
#include "scales/HttpThread.h"
#include "scales/JsonReader.h"
#include "scales/ScalesRegisterNotifier.h"

#include <utility>

void ReadScalesMode(const QString &valueText, int &mode, QString &modeStr)
{
    const QChar first = valueText.isEmpty() ? QChar() : valueText.front();
    if (first.isDigit() && first.unicode() < 128) {
        mode = JsonIntegerText(QStringView(valueText), -1);
        if (mode == -1)
            modeStr = QStringLiteral("-");
        else if (mode == 0)
            modeStr = QStringLiteral("Автономный");
        else if (mode == 1)
            modeStr = QStringLiteral("По заданию");
        else
            modeStr.clear();
    } else if (first == QLatin1Char('f')) {
        mode = 0;
        modeStr = QStringLiteral("Автономный");
    } else if (first == QLatin1Char('t')) {
        mode = 1;
        modeStr = QStringLiteral("По заданию");
    } else {
        mode = -1;
        modeStr = QStringLiteral("-");
    }
}

void ReadScalesInfo(const QByteArray &utf8Body, ScalesRow &info)
{
    const auto pairs = JsonReadPairs(utf8Body);
    if (!pairs)
        return;
    for (const JsonPair &pair : *pairs) {
        const QString &key = pair.key;
        if (key == QLatin1String("scalesCode"))
            info.scalesCode = JsonStrippedField(pair);
        else if (key == QLatin1String("mode"))
            ReadScalesMode(pair.valueText, info.mode, info.modeStr);
        else if (key == QLatin1String("taskNumber"))
            info.taskNumber = JsonQuotedField(pair);
        else if (key == QLatin1String("taskQuantity"))
            info.taskQuantity = JsonIntegerField(pair, 0);
        else if (key == QLatin1String("quantity"))
            info.quantity = JsonIntegerField(pair, 0);
        else if (key == QLatin1String("packCode"))
            info.packCode = JsonQuotedField(pair);
        else if (key == QLatin1String("packName"))
            info.packName = JsonQuotedField(pair);
        else if (key == QLatin1String("operatorCode"))
            info.operatorCode = JsonQuotedField(pair);
        else if (key == QLatin1String("operatorName"))
            info.operatorName = JsonQuotedField(pair);
    }
}

// ---------------------------------------------------------------------------------------------

StatusPoller::StatusPoller(QObject *parent) : QObject(parent)
{
    m_timer.setObjectName(QStringLiteral("RefreshScalesStatusTimer"));
    connect(&m_timer, &QTimer::timeout, this, &StatusPoller::timerStep);
}

StatusPoller::~StatusPoller()
{
    // Requests still running are cut short and dropped unread: nothing is left to write to.
    for (TEquipmentPollThread *thread : m_inFlight.keys())
        thread->requestInterruption();
    for (TEquipmentPollThread *thread : m_inFlight.keys()) {
        disconnect(thread, nullptr, this, nullptr);
        if (!m_toStart.contains(thread))
            thread->wait();
        delete thread;
    }
}

QSqlDatabase StatusPoller::database() const
{
    return m_database ? m_database() : Db::mainConnection();
}

void StatusPoller::cancelRequests()
{
    for (TEquipmentPollThread *thread : m_inFlight.keys())
        thread->requestInterruption();
}

bool StatusPoller::cycleRunning() const
{
    for (const quint64 slot : m_pollThreads)
        if (slot)
            return true;
    return false;
}

void StatusPoller::setRefreshPeriod(int seconds)
{
    m_periodSeconds = qMax(0, seconds);
    m_timer.setInterval(m_periodSeconds * 1000);
    if (m_periodSeconds == 0)
        m_timer.stop();
}

void StatusPoller::enableTimer()
{
    if (m_periodSeconds > 0)
        m_timer.start(m_periodSeconds * 1000);
    else
        m_timer.stop();
}

void StatusPoller::timerStep()
{
    AppContext &ctx = appContext();
    // An operation of the status page runs: try again at the next step.
    if (ctx.statusRefreshPaused)
        return;
    m_timer.stop();
    ctx.statusRefreshBusy = true;
    ScalesStatusRefresh();
}

void StatusPoller::ScalesStatusRefresh()
{
    QStringList connections;
    const QSqlDatabase db = database();
    if (db.isOpen()) {
        try {
            for (const ScalesRow &row : ScalesRegister::rows(db))
                connections << row.connection;
        } catch (const VesotrekError &) {
            // A register that cannot be read has no scale to ask this time.
        }
    }
    if (connections.isEmpty()) {
        // Nothing to ask: the cycle is over before it began.
        finishCycle();
        return;
    }

    // Slots still held by an earlier cycle keep their place until the new requests take them.
    m_pollThreads.resize(connections.size());
    emit cycleStarted();
    m_polledScales.clear();
    for (const QString &connection : std::as_const(connections))
        m_polledScales.append({connection, false});

    for (int i = 0; i < connections.size(); ++i) {
        auto *thread =
            new TEquipmentPollThread(connections[i], QStringLiteral("get_scalesInfo"), quint32(m_timeoutMs), false);
        m_pollThreads[i] = ++m_lastRequest;
        m_inFlight.insert(thread, m_lastRequest);
        // Queued to this object on the UI thread, after the worker's run has returned; the
        // handlers run one at a time.
        connect(
            thread, &QThread::finished, this, [this, thread] { StatusPollDone(thread); }, Qt::QueuedConnection);
        m_toStart.append(thread);
    }
    startWaitingRequests();
}

void StatusPoller::startWaitingRequests()
{
    // A few hundred threads started at once would hold the window for a noticeable moment on a
    // small machine; a batch per turn of the event loop keeps it answering.
    constexpr int kBatch = 16;
    for (int i = 0; i < kBatch && !m_toStart.isEmpty(); ++i)
        m_toStart.takeFirst()->start();
    if (!m_toStart.isEmpty())
        QTimer::singleShot(0, this, &StatusPoller::startWaitingRequests);
}

void StatusPoller::StatusPollDone(TEquipmentPollThread *thread)
{
    const quint64 request = m_inFlight.take(thread);
    PollResult result{request,
                      thread->ConnectionStr(),
                      thread->Status() == TEquipmentPollThread::Answered && thread->ResponseCode() == 200,
                      {},
                      thread->CutShort()};
    if (result.answered)
        ReadScalesInfo(thread->ResponseStr().toUtf8(), result.answer);
    thread->wait();
    delete thread;
    // Answers that arrive together are written together, in their order, in one transaction once
    // the window has had its turn: one commit per answer would hold the window for the whole
    // cycle with a few hundred scales.
    const bool scheduled = !m_pending.isEmpty();
    m_pending.append(std::move(result));
    if (!scheduled)
        QTimer::singleShot(0, this, &StatusPoller::writePendingResults);
}

void StatusPoller::writePendingResults()
{
    QSqlDatabase db = database();
    const QList<PollResult> pending = std::exchange(m_pending, {});
    bool inTransaction = db.isOpen() && db.transaction();
    for (const PollResult &result : pending) {
        if (!applyResult(result))
            continue;
        if (inTransaction)
            db.commit();
        endCycle();
        inTransaction = db.isOpen() && db.transaction();
    }
    if (inTransaction)
        db.commit();
}

bool StatusPoller::applyResult(const PollResult &result)
{
    const QSqlDatabase db = database();
    if (result.answered && db.isOpen()) {
        // A row deleted (or readdressed) while its request ran stays gone: only an existing row
        // takes the answer. An answer the database refuses leaves the row as the last one that
        // got through; the next cycle asks again.
        bool stored = false;
        try {
            stored = ScalesRegister::storeStatus(db, result.connection, result.answer);
        } catch (const VesotrekError &) {
        }
        if (stored)
            emit rowUpdated(result.connection);
    }
    // A request cut short says nothing of its scale, which keeps its last state.
    if (result.answered || result.cutShort)
        for (PolledScale &entry : m_polledScales)
            if (entry.connection == result.connection)
                entry.answered = true;

    const qsizetype slot = m_pollThreads.indexOf(result.request);
    // An answer of an earlier cycle whose slot a newer request took only updates its row.
    if (slot < 0)
        return false;
    m_pollThreads[slot] = 0;
    return !cycleRunning();
}

void StatusPoller::endCycle()
{
    m_pollThreads.clear();
    QStringList silent;
    for (const PolledScale &entry : std::as_const(m_polledScales))
        if (!entry.answered)
            silent << entry.connection;
    const QSqlDatabase db = database();
    if (db.isOpen()) {
        try {
            ScalesRegister::markSilent(db, silent);
        } catch (const VesotrekError &) {
            // The silent scales keep their last state until a cycle can write it.
        }
    }
    finishCycle();
}

void StatusPoller::finishCycle()
{
    appContext().statusRefreshBusy = false;
    enableTimer();
    emit cycleFinished();
    // The other register grids show who is online too.
    ScalesRegisterNotifier::Batch batch(this);
    ScalesRegisterNotifier::registerChanged();
}
