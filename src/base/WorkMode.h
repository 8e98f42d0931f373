#pragma once

#include <QString>

// The seven jobs one executable serves. The first command-line argument picks one; it decides the
// pages offered, the catalogue uploaded, the help document and the data folder of the run.
enum class WorkMode {
    FullStack = 0,
    UploadGoods = 1,
    DownloadJournal = 2,
    MakeReport = 3,
    UploadTask = 4,
    ScalesStatus = 5,
    UploadOperators = 6
};

struct WorkModeInfo {
    WorkMode mode;
    const char *argument;     // "-0" ... "-6"
    const char *folder;       // mode folder under Lintor/Vesotrek
    const char *instanceName; // single-instance lock name (never shown: titles are Russian)
    QString captionPart;      // inserted into the window caption
    const char *helpFile;     // help document base name beside the executable; empty in mode 0
};

// The argument is compared exactly and case-sensitively; a missing or unknown argument is mode 1.
WorkMode workModeFromArgument(const QString &firstArgument);
WorkMode workModeFromArguments(const QStringList &arguments); // arguments[0] is the program
const WorkModeInfo &workModeInfo(WorkMode mode);
inline int workModeNumber(WorkMode mode)
{
    return static_cast<int>(mode);
}
