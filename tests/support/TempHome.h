#pragma once

#include <QDir>
#include <QFile>
#include <QSettings>
#include <QTemporaryDir>

// A home folder of the test's own, for code that reads the user's documents folder: HOME points
// at a temporary folder and the desktop's folder settings (user-dirs.dirs) are read from inside
// it, so the real ones never count. The documents folder is "Documents" unless the test names
// another, and exists only when asked for.
class TempHome
{
public:
    explicit TempHome(bool withDocuments, const QString &documentsName = QStringLiteral("Documents"))
        : m_oldHome(qgetenv("HOME")), m_oldConfig(qgetenv("XDG_CONFIG_HOME")), m_documentsName(documentsName)
    {
        // Qt fixes the folder of its own user settings (a file dialog's history) on first use and
        // writes them at exit: fixed now, they do not land in this folder after it is gone.
        QSettings(QSettings::UserScope, QStringLiteral("QtProject")).fileName();
        qputenv("HOME", QFile::encodeName(m_dir.path()));
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(m_dir.filePath(QStringLiteral(".config"))));
        if (documentsName != QLatin1String("Documents")) {
            QDir(m_dir.path()).mkpath(QStringLiteral(".config"));
            QFile dirs(m_dir.filePath(QStringLiteral(".config/user-dirs.dirs")));
            if (dirs.open(QIODevice::WriteOnly))
                dirs.write("XDG_DOCUMENTS_DIR=\"$HOME/" + documentsName.toUtf8() + "\"\n");
        }
        if (withDocuments)
            QDir(m_dir.path()).mkpath(documentsName);
    }
    ~TempHome()
    {
        qputenv("HOME", m_oldHome);
        qputenv("XDG_CONFIG_HOME", m_oldConfig);
    }
    TempHome(const TempHome &) = delete;
    TempHome &operator=(const TempHome &) = delete;

    QString path() const { return m_dir.path(); }
    QString documents() const { return m_dir.filePath(m_documentsName); }
    QString mkdir(const QString &name) const
    {
        QDir(m_dir.path()).mkpath(name);
        return m_dir.filePath(name);
    }

private:
    QTemporaryDir m_dir;
    QByteArray m_oldHome, m_oldConfig;
    QString m_documentsName;
};
