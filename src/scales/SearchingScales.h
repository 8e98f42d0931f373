#pragma once

#include "scales/Udp.h"

#include <QList>
#include <QMutex>
#include <QSqlDatabase>
#include <QString>
#include <QStringList>
#include <QThread>

#include <atomic>
#include <functional>
#include <memory>

// Discovery of scales by UDP broadcast: one pass sends the request on every broadcast-capable
// subnet and listens 2 s for replies; a search is three passes, whose finds are then merged
// into the register. The steps of each pass go to "tLog.txt".

struct NetInterface {
    QString address; // dotted decimal
    QString mask;    // dotted decimal
};

namespace Discovery {
// The interface list and the computer's own address can be injected (tests). An empty function
// restores the system's.
using InterfaceSource = std::function<QList<NetInterface>()>;
using OwnAddressSource = std::function<QString()>;
void setInterfaceSource(InterfaceSource source);
void setOwnAddressSource(OwnAddressSource source);
// The system's list: every IPv4 address of an interface flagged as able to broadcast and not
// flagged as loopback, whether it is up or not.
QList<NetInterface> systemInterfaces();
} // namespace Discovery

// The current interface list as two parallel lists.
void GetInterfaceList(QStringList &addresses, QStringList &masks);
// The computer's own IPv4 address: the first one of its host name that is not loopback, else the
// first of the interface list, else the host name's loopback address; empty when none is found.
QString GetOwnIpAddress();

struct SearchConfig {
    quint16 localPort = Udp::kPort;   // the endpoint of each subnet binds this port
    quint16 requestPort = Udp::kPort; // the request goes to this port of the broadcast address
    int replyWaitMs = 2000;           // listening time per subnet
    int passes = 3;
};

namespace Discovery {
// The settings the window's searches use (tests shorten the wait and move the ports).
SearchConfig defaultConfig();
void setDefaultConfig(const SearchConfig &config);
} // namespace Discovery

class TScalesThread;

// What a search shares between the UI thread, the search thread and the receivers.
class ScalesSearch
{
public:
    explicit ScalesSearch(SearchConfig config = {});
    ~ScalesSearch();

    const SearchConfig config;
    std::atomic<bool> NeedToSearch{false};

    QString searchStatusText() const;
    void setSearchStatusText(const QString &text);
    // Finds of every pass so far, in order (ScalesList, ScalesIdList).
    void results(QStringList &addresses, QStringList &ids) const;
    void appendResult(const QString &address, const QString &id);

    // Creates a search thread when there is none and lets it run.
    void StartScalesSearch();
    // Asks the search thread to end, waits for it and discards it.
    void StopScalesSearch();

private:
    mutable QMutex m_mutex;
    QString SearchStatusText;
    QStringList ScalesList;
    QStringList ScalesIdList;
    std::unique_ptr<TScalesThread> m_thread;
};

// One search pass. It idles until NeedToSearch is set, runs the pass, clears the flag and idles
// again until it is asked to end.
class TScalesThread : public QThread
{
    Q_OBJECT
public:
    explicit TScalesThread(ScalesSearch *search);

protected:
    void run() override;

private:
    // The reply wait of one subnet; false when the thread was asked to end meanwhile.
    bool waitForReplies();

    ScalesSearch *m_search;
    QStringList TmpScalesList;
    QStringList TmpScalesIdList;
};

// The whole search: the passes one after another. While a pass runs, `whileRunning` is called
// over and over with the status text (the UI shows it and processes window events). Gives the
// finds of all passes.
struct SearchResult {
    QStringList addresses;
    QStringList ids;
};
SearchResult RunScalesSearch(const SearchConfig &config,
                             const std::function<void(const QString &statusText)> &whileRunning);

// The merge of a search's finds into the register: every row first "Не в сети"; then the finds
// with an id (not "0" nor empty) mark their row online with that code or are added unselected;
// then the finds without an id mark their row online with code "-" or are added selected for
// upload, with `usedForRegs` as given. New rows get `activeGoods` = the first selector entry.
// One search adds at most kMaxNewScalesPerSearch rows (a flood of answers from a hostile or
// broken network must not bury the register); returns how many new finds were left out.
// Throws VesotrekError when the database refuses a statement.
inline constexpr int kMaxNewScalesPerSearch = 1000;
int MergeFoundScales(const QSqlDatabase &db, const SearchResult &found, int usedForRegsOfNewRows,
                     const QString &firstSelectorEntry);
// The words for the user when a search left finds out; empty when none were.
QString leftOutScalesText(int leftOut);
