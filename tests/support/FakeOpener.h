#pragma once

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

// PATH holds only a folder of the test's own, with a stand-in for the desktop's opener when a
// script is given: the real one would start a desktop program.
class FakeOpener
{
public:
    explicit FakeOpener(const QByteArray &script) : m_oldPath(qgetenv("PATH"))
    {
        if (!script.isEmpty()) {
            QFile file(m_dir.filePath("xdg-open"));
            if (file.open(QIODevice::WriteOnly))
                file.write("#!/bin/sh\nprintf '%s' \"$1\" > '" + QFile::encodeName(m_dir.filePath("handed")) + "'\n"
                           + script + "\n");
            file.close();
            file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        }
        qputenv("PATH", QFile::encodeName(m_dir.path()));
    }
    ~FakeOpener() { qputenv("PATH", m_oldPath); }
    // The path the opener was given.
    QString handed() const
    {
        QFile file(m_dir.filePath("handed"));
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }

private:
    QTemporaryDir m_dir;
    QByteArray m_oldPath;
};

// Whether an opener started by the program still runs (it belongs to the application object).
inline bool openersRunning()
{
    return !QCoreApplication::instance()->findChildren<QProcess *>().isEmpty();
}
