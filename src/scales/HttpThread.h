#pragma once

#include <QByteArray>
#include <QString>
#include <QThread>

#include <atomic>

// The HTTP settings of one poll request: connect and read time-outs, the deadline of the whole
// request, the largest answer taken, the request's content type.
struct PollHttpClient {
    int connectTimeoutMs = 3000;
    int readTimeoutMs = 3000;         // the longest wait for more answer data
    int deadlineMs = 0;               // 0: connect + 3 × read
    qint64 maxBodySize = 1024 * 1024; // a status answer is a few hundred bytes
    QByteArray contentType = "text/plain; charset=utf-8";
};

// One HTTP request to one scale on a thread of its own. It touches nothing but its own fields;
// its owner hands the result on when the thread has finished (QThread::finished, queued to an
// object on the UI thread). Status: 0 created, 1 running, 2 answered (any HTTP status), 3 timed
// out (also past the deadline), 4 failed (also an answer beyond the size limit, or cut short by
// requestInterruption(), which ends the request within a few tens of milliseconds once connected).
class TEquipmentPollThread : public QThread
{
    Q_OBJECT
public:
    enum Status { Created = 0, Running = 1, Answered = 2, TimedOut = 3, Failed = 4 };

    TEquipmentPollThread(const QString &connection, const QString &request, quint32 timeoutMs, bool usePost);
    ~TEquipmentPollThread() override;

    QString ResponseStr() const { return FResponseStr; }
    int ResponseCode() const { return FResponseCode; }
    QString ResponseText() const { return FResponseText; }
    int Status() const { return FStatus; }
    QString ConnectionStr() const { return FConnectionStr; }
    QString RequestStr() const { return FRequestStr; }
    // The request was ended by requestInterruption() before its answer was complete.
    bool CutShort() const { return FCutShort; }

    // The request line's target: "/" + request unless it already begins with "/", or "/" alone
    // for POST and an empty GET request.
    static QString requestPath(const QString &request, bool usePost);

protected:
    void run() override;

private:
    PollHttpClient FIdHTTP;
    const QString FConnectionStr;
    const QString FRequestStr;
    QString FResponseStr;
    int FResponseCode = 0;
    QString FResponseText;
    const quint32 FTimeout;
    std::atomic<int> FStatus{Created};
    std::atomic<bool> FCutShort{false};
    const bool FUsePost;
};
