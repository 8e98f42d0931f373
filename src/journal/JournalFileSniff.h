#pragma once

#include <QByteArrayView>
#include <QString>

// Whether a file is a weighing journal the program can open, told cheaply enough to sort a folder
// of files: by the name's extension, compared exactly as the express page's open does (".json",
// ".xls", ".xlsx"), and by a bounded look at the file's beginning. A big file is never read whole
// to decide; a file that cannot be read is no journal.
enum class JournalFileKind {
    None,     // not a journal: another file, a report, a catalogue, unreadable
    Json,     // a JSON journal (a scale's journal page, the journal saved as JSON)
    Workbook, // a journal sheet (.xlsx, .xls)
};

JournalFileKind journalFileKind(const QString &path);

// The JSON test on the first bytes of a file: an object whose first array holds registrations
// (objects with a weight, "weightGr"), or the journal's own array "reportTable" empty. The bytes
// may be cut anywhere; a cut before the first registration's weight is no journal.
bool looksLikeJsonJournal(QByteArrayView head);

// How much of a file the test reads at most.
inline constexpr qint64 kJournalSniffBytes = 64 * 1024;
