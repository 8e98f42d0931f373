#pragma once

#include "scales/ScalesProbe.h"

#include <QList>
#include <QSqlDatabase>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

// The register of scales (table `scales`): validation of what is typed in the scales editor,
// storing and deleting rows, and the connection check that probes every row.

inline const QString kScalesOnline = QStringLiteral("В сети");
inline const QString kScalesOffline = QStringLiteral("Не в сети");

// Characters before the first colon of a connection text (all of it when there is none), and
// the characters after it (empty when there is none).
QString ConnectionAddress(const QString &connection);
QString ConnectionPort(const QString &connection);

// Four runs of decimal digits separated by three full stops, each at most 255; the first
// character a digit. Leading zeros are accepted (010.1.1.1).
bool IsValidIpAddress(const QString &text);

// Whether another row (id != excludedId; 0 when adding) is registered at this address with any
// port. A database error counts as no such row.
bool ScalesAddressExists(const QSqlDatabase &db, const QString &address, qint64 excludedId);

// Key filters of the editor: whether a typed character may be added to the current text.
// Backspace is the caller's business (it always passes).
bool AcceptAddressKey(QChar key);
bool AcceptPortKey(const QString &currentText, QChar key);
bool AcceptNameKey(const QString &currentText, QChar key);
inline constexpr int kScalesNameTypingLimit = 64;
inline constexpr int kScalesNameMaxLength = 100;
inline constexpr int kScalesAddressMaxLength = 15;
inline constexpr int kScalesPortMaxLength = 5;

// The problems of what is typed, one line each ("- IP-адрес: ..."), in the order they are shown.
QStringList ValidateScalesInput(const QSqlDatabase &db, const QString &address, const QString &port, qint64 excludedId);
// The text of the one box that shows every problem.
QString ScalesInputErrorText(const QStringList &problems);
inline const QString kScalesInputErrorCaption = QStringLiteral("Ошибка ввода данных");

struct ScalesRow {
    qint64 id = 0;
    int used = 0;
    int usedForRegs = 0;
    QString connection;
    QString name;
    QString scalesCode;
    QString isOnline;
    QString activeGoods;
    QString lastDate;
};

QList<ScalesRow> ReadScalesRows(const QSqlDatabase &db); // in the order of id
std::optional<ScalesRow> ReadScalesRow(const QSqlDatabase &db, qint64 id);

// Stores the editor's row: a new one (id 0; `used` and `usedForRegs` 0) or the edited one.
// `connection` = address + ":" + port, `activeGoods` as given (the selector's first entry).
// Returns the row's id; throws VesotrekError when the database refuses. Nothing is validated here.
qint64 SaveScalesRow(const QSqlDatabase &db, qint64 id, const QString &address, const QString &port,
                     const QString &name, const QString &activeGoods);

// The code a scale reported, as the register keeps it: "0" becomes "-".
QString RegisterCodeFromProbe(const QString &code);

// Writes the outcome of a probe into a row: answered → "В сети" and the code ("-" for "0");
// not answered → "Не в сети", the code left as it was. Throws VesotrekError when the database
// refuses.
void StoreProbeResult(const QSqlDatabase &db, qint64 id, bool answered, const QString &code);

// Probes one row and stores the outcome; returns whether it answered. Throws as StoreProbeResult.
bool ProbeAndStoreScales(const QSqlDatabase &db, qint64 id, const QString &connection,
                         const ProbeTimeouts &timeouts = {});

// The connection check: probes every row from the first, storing each outcome as it comes.
// `afterEach` runs after every row (the window uses it to stay alive). Returns the rows probed.
// A refused write is thrown (the first one) after the last row, so one row the database refuses
// does not leave the others unchecked.
int CheckScalesConnectionCore(const QSqlDatabase &db, const ProbeTimeouts &timeouts = {},
                              const std::function<void()> &afterEach = {});

// The writes of the user's choices below throw VesotrekError with the database's text when the
// database refuses, so the page can tell the user; the refusal is logged as before.

// The question asked before rows are deleted: one row is named by its connection and name,
// several are counted.
inline const QString kDeleteScalesCaption = QStringLiteral("Удаление весов из списка");
QString DeleteScalesQuestion(int selectedRows, const QString &connection, const QString &name);

// Deletes the rows; a refused row does not keep the others from going.
void DeleteScalesRows(const QSqlDatabase &db, const QList<qint64> &ids);

// The two ticks of a row: for the upload (`used`) and for the journal download (`usedForRegs`).
enum class ScalesTick { Upload, Journal };
// The title tick box: every row ticked (all) or unticked (none).
void SetAllScalesTicked(const QSqlDatabase &db, ScalesTick tick, bool ticked);
// One row's own tick.
void SetScalesTicked(const QSqlDatabase &db, qint64 id, ScalesTick tick, bool ticked);
inline void SetScalesUsed(const QSqlDatabase &db, qint64 id, bool used)
{
    SetScalesTicked(db, id, ScalesTick::Upload, used);
}
// The tick of the reports page: the row's journal is downloaded (usedForRegs = 1) or not.
inline void SetScalesUsedForRegs(const QSqlDatabase &db, qint64 id, bool used)
{
    SetScalesTicked(db, id, ScalesTick::Journal, used);
}
void SetScalesActiveGoods(const QSqlDatabase &db, qint64 id, const QString &entry);
