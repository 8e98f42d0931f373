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

// Each writer replaces whatever file is at path. An error while opening or writing the file ends
// the writer with VesotrekError; the chunks written before stay in the file.
void ExportJournalJson(const QSqlDatabase &db, const QString &path, Progress &progress);
void ExportGoodsReportJson(const QSqlDatabase &db, const QString &path, Progress &progress);
void ExportOperatorReportJson(const QSqlDatabase &db, const QString &path, Progress &progress);

// Test seams: the number of rows per chunk (0 = the writers' own sizes), which also makes every
// run of the journal not yet due spill to its file after that many bytes; and the way the journal
// is put in the view's order: as the writer chooses, read run by run, read once with the runs not
// yet due spilled, or sorted by SQLite alone (the reference for the others).
enum class JournalJsonWay { Chosen, RunByRun, Spilled, SortedByDatabase };
void setJsonChunkSizeForTests(int rows);
void setJournalJsonWayForTests(JournalJsonWay way);

// What the save buttons of the reports page save: the report of the sub-page shown.
enum class ReportKind { Journal, GoodsReport, OperatorReport };
enum class SaveFormat { Spreadsheet, Json };

// The caption of the kind's button on the reports page, which starts the proposed file name.
QString ReportKindCaption(ReportKind kind);

// The caption of the kind's button, " с ", the start as "yyyy-mm-dd hh-nn-ss", " по ", the end
// likewise; no extension (the save dialog adds it).
QString ProposedReportFileName(ReportKind kind, const QDate &startDate, const QTime &startTime, const QDate &endDate,
                               const QTime &endTime);

// The save dialog's title, default extension and type filter of a format.
struct SaveDialogSettings {
    QString title;
    QString defaultSuffix;
    QString filter;
};
SaveDialogSettings SaveDialogSettingsFor(SaveFormat format);

// The write test before a writer runs: a file can be created in the chosen file's folder (the
// writers write beside it and rename). A file of that name is left as it is. False when that
// fails; the caller shows the message below and stops.
bool SaveWriteTest(const QString &path);
inline constexpr const char *kSaveNoAccessCaption = "Ошибка сохранения файла";
inline constexpr const char *kSaveNoAccessText =
    "Невозможно сохранить файл в эту папку: нет доступа. Попробуйте выбрать другую папку для сохранения файла.";
