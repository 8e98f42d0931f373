#pragma once

#include "base/Progress.h"

#include <QByteArray>
#include <QDate>
#include <QSqlDatabase>
#include <QString>
#include <QTime>

// The journal and the two reports as JSON files: Windows-1251 without byte-order mark, CR LF
// after every line, one member per line, texts escaped and quoted, integers bare. The rows are
// turned into lines a chunk at a time (100 000 journal rows, 50 000 report rows) and each chunk
// is appended to the file, so memory does not grow with the journal.

inline constexpr const char *kSavingToJson = "Сохранение данных в JSON-формате...";
inline constexpr int kJournalJsonChunk = 100000;
inline constexpr int kReportJsonChunk = 50000;

// How the journal is put in the view's order: as the writer chooses, read run by run however
// thinly its runs are spread over the table, or sorted by SQLite alone (the reference for the
// others); and the rows per chunk (0: the writers' own sizes). The tests hold them against each
// other; the program uses the defaults.
enum class JournalJsonWay { Chosen, RunByRun, SortedByDatabase };
struct JsonExportOptions {
    JournalJsonWay way = JournalJsonWay::Chosen;
    int chunkRows = 0;
};

// Each writer replaces whatever file is at path. An error while opening or writing the file ends
// the writer with VesotrekError; the file that was there before stays as it was.
void ExportJournalJson(const QSqlDatabase &db, const QString &path, Progress &progress,
                       const JsonExportOptions &options = {});
void ExportGoodsReportJson(const QSqlDatabase &db, const QString &path, Progress &progress);
void ExportOperatorReportJson(const QSqlDatabase &db, const QString &path, Progress &progress);
