#pragma once

#include <QString>

// A file for the user is written under a temporary name in its target folder and put in place
// by a rename only when it is complete: a failed write (a full disk, an error half-way) leaves
// no partial file behind and any file of that name exactly as it was.
//
//     ReplaceFile target(path);            // creates the temporary file, empty
//     write everything to target.tempPath();
//     target.commit();                     // throws VesotrekError when it cannot be put in place
//
// Without commit() the temporary file is removed when the object goes.
class ReplaceFile
{
public:
    // Throws VesotrekError when no file can be created in the target folder.
    explicit ReplaceFile(QString targetPath);
    ~ReplaceFile();
    ReplaceFile(const ReplaceFile &) = delete;
    ReplaceFile &operator=(const ReplaceFile &) = delete;

    const QString &targetPath() const { return m_target; }
    const QString &tempPath() const { return m_temp; }

    // Flushes the written data to the disk and renames the temporary file to the target.
    void commit();
    // Removes the temporary file; the target stays as it was.
    void discard();

private:
    QString m_target;
    QString m_temp;
    bool m_done = false;
};
