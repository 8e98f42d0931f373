/*
 * Finds scales by UDP broadcast and merges the finds into the register. Injected interface and
 * own-address sources and the default config sit behind one mutex. ScalesSearch holds what the UI
 * thread and the search thread share: the NeedToSearch flag, the status text and the accumulated
 * finds. RunScalesSearch runs each pass on a fresh TScalesThread and spins the caller's callback
 * until the thread clears the flag. MergeFoundScales then writes all finds in one transaction and
 * batch.
 */
#include "scales/SearchingScales.h"

#include "base/Error.h"
#include "base/Log.h"
#include "scales/ScalesRegister.h"
#include "scales/ScalesRegisterNotifier.h"

#include <QElapsedTimer>
#include <QHostAddress>
#include <QHostInfo>
#include <QNetworkInterface>
#include <QSet>
#include <QSqlError>

namespace {

// The stored functions are copied out under the lock and called after it is released, so a slow
// source never holds the mutex.
struct Sources {
    QMutex mutex;
    SearchConfig config;
    Discovery::InterfaceSource interfaces;
    Discovery::OwnAddressSource ownAddress;
};
Sources &sources()
{
    static Sources s;
    return s;
}

} // namespace

void Discovery::setInterfaceSource(InterfaceSource source)
{
    QMutexLocker lock(&sources().mutex);
    sources().interfaces = std::move(source);
}

void Discovery::setOwnAddressSource(OwnAddressSource source)
{
    QMutexLocker lock(&sources().mutex);
    sources().ownAddress = std::move(source);
}

QList<NetInterface> Discovery::systemInterfaces()
{
    QList<NetInterface> list;
    const auto all = QNetworkInterface::allInterfaces();
    for (const QNetworkInterface &iface : all) {
        const auto flags = iface.flags();
        // Each IPv4 entry of a kept interface becomes one pair, so an interface with two IPv4
        // addresses is searched twice.
        if (!flags.testFlag(QNetworkInterface::CanBroadcast) || flags.testFlag(QNetworkInterface::IsLoopBack))
            continue;
        const auto entries = iface.addressEntries();
        for (const QNetworkAddressEntry &entry : entries) {
            if (entry.ip().protocol() != QAbstractSocket::IPv4Protocol)
                continue;
            list.append({entry.ip().toString(), entry.netmask().toString()});
        }
    }
    return list;
}

SearchConfig Discovery::defaultConfig()
{
    QMutexLocker lock(&sources().mutex);
    return sources().config;
}

void Discovery::setDefaultConfig(const SearchConfig &config)
{
    QMutexLocker lock(&sources().mutex);
    sources().config = config;
}

void GetInterfaceList(QStringList &addresses, QStringList &masks)
{
    Discovery::InterfaceSource source;
    {
        QMutexLocker lock(&sources().mutex);
        source = sources().interfaces;
    }
    // An empty injected function falls back to the system list.
    const QList<NetInterface> list = source ? source() : Discovery::systemInterfaces();
    addresses.clear();
    masks.clear();
    for (const NetInterface &iface : list) {
        addresses.append(iface.address);
        masks.append(iface.mask);
    }
}

QString GetOwnIpAddress()
{
    Discovery::OwnAddressSource source;
    {
        QMutexLocker lock(&sources().mutex);
        source = sources().ownAddress;
    }
    if (source)
        return source();
    // Many Linux systems map the host name to 127.0.0.1 only, which would make every search pass
    // skip itself. A loopback answer is therefore the last resort: the name's first address off
    // loopback, else the first address of the interface list, else the name's own answer.
    const QHostInfo info = QHostInfo::fromName(QHostInfo::localHostName());
    const auto addresses = info.addresses();
    QString loopback;
    for (const QHostAddress &address : addresses) {
        if (address.protocol() != QAbstractSocket::IPv4Protocol)
            continue;
        if (!address.isLoopback())
            return address.toString();
        if (loopback.isEmpty())
            loopback = address.toString();
    }
    // The loopback answer is returned only when the interface list is empty too; with neither, the
    // result is an empty string.
    QStringList interfaceAddresses, masks;
    GetInterfaceList(interfaceAddresses, masks);
    if (!interfaceAddresses.isEmpty())
        return interfaceAddresses.first();
    return loopback;
}

// ---------------------------------------------------------------------------------------------

ScalesSearch::ScalesSearch(SearchConfig config) : config(config) {}

ScalesSearch::~ScalesSearch()
{
    // Stopping here ensures the thread, which holds a raw pointer to this object, has finished
    // before the object goes.
    StopScalesSearch();
}

QString ScalesSearch::searchStatusText() const
{
    QMutexLocker lock(&m_mutex);
    return SearchStatusText;
}

void ScalesSearch::setSearchStatusText(const QString &text)
{
    QMutexLocker lock(&m_mutex);
    SearchStatusText = text;
}

void ScalesSearch::results(QStringList &addresses, QStringList &ids) const
{
    QMutexLocker lock(&m_mutex);
    addresses = ScalesList;
    ids = ScalesIdList;
}

void ScalesSearch::appendResult(const QString &address, const QString &id)
{
    QMutexLocker lock(&m_mutex);
    ScalesList.append(address);
    ScalesIdList.append(id);
}

void ScalesSearch::StartScalesSearch()
{
    // QThread::start does nothing on a thread that is already running; RunScalesSearch stops the
    // thread after each pass, so each pass gets a new thread and a new own-address lookup.
    if (!m_thread)
        m_thread = std::make_unique<TScalesThread>(this);
    m_thread->start();
}

void ScalesSearch::StopScalesSearch()
{
    if (!m_thread)
        return;
    // The idle loop checks for interruption every millisecond and the reply wait every 5 ms, so
    // wait() returns soon after the request.
    m_thread->requestInterruption();
    m_thread->wait();
    m_thread.reset();
}

// ---------------------------------------------------------------------------------------------

TScalesThread::TScalesThread(ScalesSearch *search) : m_search(search)
{
    setObjectName(QStringLiteral("TScalesThread"));
}

bool TScalesThread::waitForReplies()
{
    QElapsedTimer elapsed;
    elapsed.start();
    // The wait is split into 5 ms sleeps so that a stop request is seen quickly; a 2000 ms wait
    // makes about 400 checks.
    while (elapsed.elapsed() < m_search->config.replyWaitMs) {
        if (isInterruptionRequested())
            return false;
        QThread::msleep(5);
    }
    return !isInterruptionRequested();
}

void TScalesThread::run()
{
    // The own address is looked up once per thread, before the first pass, and is used to drop the
    // computer's own reply.
    const QString ownAddress = GetOwnIpAddress();
    while (!isInterruptionRequested()) {
        QThread::msleep(1);
        if (!m_search->NeedToSearch)
            continue;

        QStringList addresses, masks;
        GetInterfaceList(addresses, masks);
        // The finds of a pass collect here and are published only after every subnet is done, so
        // an interrupted pass adds nothing.
        TmpScalesList.clear();
        TmpScalesIdList.clear();

        if (ownAddress != QLatin1String("127.0.0.1")) {
            WriteSearchLog(QStringLiteral("Found %1 networks").arg(addresses.size()));
            for (int k = 0; k < addresses.size(); ++k) {
                WriteSearchLog(QStringLiteral("ifaces=%1").arg(k));
                const QString broadcast = GetBroadcastAddress(addresses[k], masks[k]);
                WriteSearchLog(QStringLiteral("Broadcast=") + broadcast);
                m_search->setSearchStatusText(QStringLiteral("   Сканирование подсети ") + broadcast);
                // A host route has no subnet to search.
                if (masks[k] == QLatin1String("255.255.255.255"))
                    continue;

                // Each subnet gets its own endpoint, destroyed before the next subnet is handled.
                UdpEndpoint endpoint;
                endpoint.UdpInit(m_search->config.localPort);
                WriteSearchLog(QStringLiteral("UDP init completed"));
                endpoint.UdpSend(broadcast, m_search->config.requestPort);
                WriteSearchLog(QStringLiteral("UDP send completed: \"%1\"").arg(QLatin1String(Udp::kRequest)));
                if (!waitForReplies()) {
                    WriteSearchLog(QStringLiteral("Search process terminated"));
                    endpoint.UdpDestroy();
                    // The break leaves the subnet loop; the interruption check below then returns
                    // before any result is published.
                    break;
                }
                QStringList found, ids;
                endpoint.replies(found, ids);
                WriteSearchLog(QStringLiteral("Scales found: %1").arg(found.size()));
                for (int i = 0; i < found.size(); ++i) {
                    const QString address = found[i].section(QLatin1Char(':'), 0, 0);
                    if (address == ownAddress)
                        continue;
                    TmpScalesList.append(found[i]);
                    TmpScalesIdList.append(ids[i]);
                }
                endpoint.UdpDestroy();
                WriteSearchLog(QStringLiteral("UDP destroy completed"));
            }
        }
        WriteSearchLog(QStringLiteral("Search process completed"));
        if (isInterruptionRequested()) {
            WriteSearchLog(QStringLiteral("Search process terminated"));
            return;
        }
        WriteSearchLog(QStringLiteral("NeedToSearch=True, TmpScalesList.Count=%1").arg(TmpScalesList.size()));
        for (int i = 0; i < TmpScalesList.size(); ++i) {
            WriteSearchLog(QStringLiteral("Add scales IP: ") + TmpScalesList[i]);
            WriteSearchLog(QStringLiteral("Add scales ID: ") + TmpScalesIdList[i]);
            // Finds accumulate across passes because the same ScalesSearch outlives every thread,
            // so one scale heard in three passes appears three times.
            m_search->appendResult(TmpScalesList[i], TmpScalesIdList[i]);
        }
        m_search->setSearchStatusText(QString());
        // The flag is cleared last, so the waiting loop of RunScalesSearch ends only after results
        // and status are published.
        m_search->NeedToSearch = false;
        WriteSearchLog(QStringLiteral("Search thread completed"));
    }
}

// ---------------------------------------------------------------------------------------------

SearchResult RunScalesSearch(const SearchConfig &config,
                             const std::function<void(const QString &statusText)> &whileRunning)
{
    ScalesSearch search(config);
    for (int pass = 0; pass < config.passes; ++pass) {
        // The flag is set before the thread starts, so the new thread's first check already sees
        // the request.
        search.NeedToSearch = true;
        search.StartScalesSearch();
        // This loop only exits when the pass clears the flag; the callback is what keeps the
        // window answering meanwhile.
        while (search.NeedToSearch)
            whileRunning(search.searchStatusText());
        search.StopScalesSearch();
    }
    SearchResult result;
    search.results(result.addresses, result.ids);
    return result;
}

QString leftOutScalesText(int leftOut)
{
    // The limit fills %1 in both places; with 7 left out the text reads "добавлено 1000, не
    // добавлено 7" for a limit of 1000.
    if (leftOut <= 0)
        return QString();
    return QStringLiteral("На поиск ответило больше новых весов, чем добавляется за один поиск (%1): добавлено %1, "
                          "не добавлено %2. Проверьте сеть; оставшиеся весы можно добавить вручную или следующим "
                          "поиском.")
        .arg(kMaxNewScalesPerSearch)
        .arg(leftOut);
}

int MergeFoundScales(const QSqlDatabase &db, const SearchResult &found, int usedForRegsOfNewRows,
                     const QString &firstSelectorEntry)
{
    // Notices raised by the register writes below are told once, when this function returns.
    ScalesRegisterNotifier::Batch batch;
    // One transaction: thousands of finds are merged in a moment instead of a write each.
    QSqlDatabase connection = db;
    // When the transaction cannot begin, each statement stands alone and there is neither commit
    // nor rollback.
    const bool inTransaction = connection.transaction();
    struct Rollback {
        QSqlDatabase &db;
        bool active;
        ~Rollback()
        {
            if (active)
                db.rollback();
        }
    } rollback{connection, inTransaction};
    int added = 0, leftOut = 0;
    QSet<QString> seen; // the passes of a search hear the same scales again
    // Every row starts offline, so a row that no pass heard stays offline.
    ScalesRegister::markAllOffline(db);
    // A new row keeps the id the scale reported, up to the number one search may add.
    const auto add = [&](const QString &address, const QString &id, int used, int usedForRegs) {
        // The cap counts only new rows: with a cap of 1000, the 1001st new address counts as left
        // out, while existing rows are still marked found.
        if (added >= kMaxNewScalesPerSearch) {
            ++leftOut;
            return;
        }
        ++added;
        ScalesRegister::addFound(db, address, id, used, usedForRegs, firstSelectorEntry);
    };
    // An empty id and "0" both count as no id.
    const auto hasId = [](const QString &id) { return !id.isEmpty() && id != QLatin1String("0"); };

    // Scales that report an id: online with that code, or new and not selected for anything.
    for (int i = 0; i < found.addresses.size(); ++i) {
        const QString &id = found.ids.value(i);
        // Only the first id heard for an address is used; later finds at the same address are
        // skipped.
        if (!hasId(id) || seen.contains(found.addresses[i]))
            continue;
        seen.insert(found.addresses[i]);
        if (ScalesRegister::existsAt(db, found.addresses[i]))
            ScalesRegister::markFound(db, found.addresses[i], id);
        else
            add(found.addresses[i], id, 0, 0);
    }
    // Scales without an id: online with code "-", or new and selected for upload.
    for (int i = 0; i < found.addresses.size(); ++i) {
        const QString &id = found.ids.value(i);
        if (hasId(id))
            continue;
        if (ScalesRegister::existsAt(db, found.addresses[i]))
            ScalesRegister::markFound(db, found.addresses[i], QStringLiteral("-"));
        else if (!seen.contains(found.addresses[i]))
            add(found.addresses[i], id, 1, usedForRegsOfNewRows);
        seen.insert(found.addresses[i]);
    }
    // A failed commit throws while the guard is still armed, so the rollback runs.
    if (inTransaction && !connection.commit())
        throw VesotrekError(QStringLiteral("Ошибка базы данных: ") + connection.lastError().text());
    rollback.active = false;
    return leftOut;
}
