#pragma once

#include "base/Progress.h"
#include "journal/RegistrationSink.h"

#include <QByteArray>
#include <QSqlDatabase>
#include <QString>
#include <QStringList>

// Import of JSON journal files into reportTable, with the upkeep of the lists of goods
// (regsPackTable) and operators (regsOperatorTable) met in the journal.
//
// Journal layout: a JSON object; each member whose value is an array holds registrations, one
// object per element, read by key (see readRegistration in the .cpp). A file that cannot be read
// as such an object is skipped whole (nothing of it is kept) and the import goes on; an element
// that is not an object is skipped. Rows are written in batched transactions, so an import that
// stops half-way keeps the files it had stored.

struct ImportResult {
    qint64 stored = 0;                    // registrations written to reportTable
    qint64 refused = 0;                   // registrations refused by CheckRegistration
    QStringList skippedFiles;             // names of files that are not a journal object
    QStringList filesWithSkippedElements; // names of files with elements that are not objects
    // No file could be read, so the journal and the lists were left exactly as they were (the
    // single-file import): there is nothing new to report on.
    bool journalKept = false;
};

// The message for the user when files or elements were skipped; empty when none were.
QString skippedFilesMessage(const ImportResult &result);

// Every file of the data folder whose name begins with "reportTable", in the order of the
// number in the name (the order in which the download saved them). dataFolder ends with '/'.
QStringList journalFilesOf(const QString &dataFolder);

// Empties the journal and the two lists, then imports every journal file of the data folder.
// estimate: the total of the progress bar (the download's estimate of registrations).
// Every stored registration also goes to `sink` when one is given (the archive), committed together
// with the journal: see RegistrationSink.
ImportResult ImportDownloadedJournals(const QSqlDatabase &db, const QString &dataFolder, qint64 estimate,
                                      Progress &progress, RegistrationSink *sink = nullptr);

// Empties the journal and the two lists, then imports one journal file. A file that cannot be
// read as a journal (not JSON, cut short, empty, an array) changes nothing: journalKept is set.
ImportResult ImportJournalFile(const QSqlDatabase &db, const QString &path, Progress &progress,
                               RegistrationSink *sink = nullptr);
// The same for several files, imported together in the order given, as one journal.
ImportResult ImportJournalFiles(const QSqlDatabase &db, const QStringList &paths, Progress &progress,
                                RegistrationSink *sink = nullptr);

// The bytes of a journal file as UTF-8: a byte-order mark selects UTF-8 or UTF-16; without one,
// valid UTF-8 is taken as such and anything else as Windows-1251.
QByteArray decodeJournalBytes(const QByteArray &bytes);
