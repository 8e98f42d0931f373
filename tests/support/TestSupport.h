#pragma once

#include <QSqlDatabase>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <functional>

// A temporary LocalAppData for one test: the program's data folders are created beneath it.
class TempAppData
{
public:
    TempAppData();
    ~TempAppData();
    QString root() const { return m_dir.path(); }
    QString dataFolder(int mode) const;

private:
    QTemporaryDir m_dir;
    QByteArray m_previous;
    bool m_hadPrevious;
};

QString fixturePath(const QString &name);

// The most memory this process has held so far (VmHWM), in KB; -1 where the system does not say.
qint64 peakMemoryKb();

// Runs `work` in a forked child under a processor-time limit and an address-space limit (none in
// a sanitizer build, which reserves far more than it uses), so a test can show that an input is
// dealt with in bounded time and memory without timing it. `work` returns a text for the parent.
struct BoundedRun {
    bool finished = false; // the child returned from `work` within its limits
    QString text;          // what `work` returned, or how the child ended
};
BoundedRun runBounded(const std::function<QString()> &work, int cpuSeconds, qint64 memoryBytes);

// The rows of a table in id order, the given columns as text (a null as "<null>"), joined with '|'.
QStringList tableRowTexts(const QSqlDatabase &db, const QString &table, const QString &columns = QStringLiteral("*"));
