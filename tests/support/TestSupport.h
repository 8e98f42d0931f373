#pragma once

#include <QSqlDatabase>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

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

// The rows of a table in id order, the given columns as text (a null as "<null>"), joined with '|'.
QStringList tableRowTexts(const QSqlDatabase &db, const QString &table, const QString &columns = QStringLiteral("*"));
