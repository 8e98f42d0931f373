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
// The same without the register: only what the typed texts themselves get wrong (no address
// already registered), so a caller can refuse them before it opens anything.
QStringList ValidateScalesTyping(const QString &address, const QString &port);
// The text of the one box that shows every problem.
QString ScalesInputErrorText(const QStringList &problems);
inline const QString kScalesInputErrorCaption = QStringLiteral("Ошибка ввода данных");

// One row of the register (table `scales`): the columns the scales page keeps, the status a
// scale reported last, and the outcome of the last upload and journal download.
struct ScalesRow {
    qint64 id = 0;
    int used = 0;        // ticked for the upload
    int usedForRegs = 0; // ticked for the journal download
    QString connection;  // address + ":" + port
    QString name;
    QString scalesCode; // "-" when the scale reports none, or another scale answered at the address
    QString isOnline;   // kScalesOnline or kScalesOffline (empty before the first check)
    QString activeGoods;
    QString lastDate; // the last complete upload
    // What the scale said of itself in its last status answer (GET /get_scalesInfo).
    int mode = 0;
    QString modeStr;
    QString taskNumber;
    int taskQuantity = 0;
    int quantity = 0;
    QString packCode;
    QString packName;
    QString operatorCode;
    QString operatorName;
    // The last journal download: when it last gave a page, and "OK" or "Ошибка".
    QString lastRegsDate;
    QString regsStatus;

    bool online() const { return isOnline == kScalesOnline; }
};

// The two ticks of a row: for the upload (`used`) and for the journal download (`usedForRegs`).
enum class ScalesTick { Upload, Journal };

// The register's statements. Every write throws VesotrekError with the database's text when the
// database refuses it, and tells the register grids (ScalesRegisterNotifier) once it is done.
namespace ScalesRegister {

QList<ScalesRow> rows(const QSqlDatabase &db);            // in the order of id
QList<ScalesRow> rows(const QSqlDatabase &db, int limit); // the first `limit` of them
std::optional<ScalesRow> read(const QSqlDatabase &db, qint64 id);
int count(const QSqlDatabase &db);
// The rows with this tick set, in the order of id.
QList<ScalesRow> ticked(const QSqlDatabase &db, ScalesTick tick);
int tickedCount(const QSqlDatabase &db, ScalesTick tick);

// Whether another row (id != excludedId; 0 when adding) is registered at this address with any
// port. A database error counts as no such row.
bool addressExists(const QSqlDatabase &db, const QString &address, qint64 excludedId);

// Stores the editor's row: a new one (id 0; `used` and `usedForRegs` 0) or the edited one.
// `connection` = address + ":" + port, `activeGoods` as given (the selector's first entry).
// Returns the row's id. Nothing is validated here.
qint64 save(const QSqlDatabase &db, qint64 id, const QString &address, const QString &port, const QString &name,
            const QString &activeGoods);
// Deletes the rows; a refused row does not keep the others from going (the first refusal is
// thrown after the last row).
void remove(const QSqlDatabase &db, const QList<qint64> &ids);

// The title tick box: every row ticked (all) or unticked (none).
void setAllTicked(const QSqlDatabase &db, ScalesTick tick, bool ticked);
// One row's own tick.
void setTicked(const QSqlDatabase &db, qint64 id, ScalesTick tick, bool ticked);
void setActiveGoods(const QSqlDatabase &db, qint64 id, const QString &entry);

// The outcome of a probe: answered → "В сети" and the code ("-" for "0"); not answered →
// "Не в сети", the code left as it was.
void storeProbeResult(const QSqlDatabase &db, qint64 id, bool answered, const QString &code);
// Probes one row and stores the outcome; returns whether it answered.
bool probeAndStore(const QSqlDatabase &db, qint64 id, const QString &connection, const ProbeTimeouts &timeouts = {});
// The connection check: probes every row from the first, storing each outcome as it comes.
// `afterEach` runs after every row (the window uses it to stay alive). Returns the rows probed.
// A refused write is thrown (the first one) after the last row, so one row the database refuses
// does not leave the others unchecked. The grids are told once, at the end.
int checkConnections(const QSqlDatabase &db, const ProbeTimeouts &timeouts = {},
                     const std::function<void()> &afterEach = {});

// A search's find: every row first offline (markAllOffline), then each find either marks its row
// online with the code it reported or is added as a new row named "Новые весы".
void markAllOffline(const QSqlDatabase &db);
bool existsAt(const QSqlDatabase &db, const QString &connection);
void markFound(const QSqlDatabase &db, const QString &connection, const QString &code);
void addFound(const QSqlDatabase &db, const QString &connection, const QString &code, int used, int usedForRegs,
              const QString &activeGoods);
// A row copied from another mode's register: unticked, its status unknown. Returns its id.
qint64 addCopied(const QSqlDatabase &db, const QString &connection, const QString &name, const QString &code,
                 const QString &activeGoods);

// A status answer (the code and the status columns of `answer`) stored into the row at this
// connection, which goes online; a row deleted or readdressed meanwhile stays gone. Returns
// whether a row took it. The status poller tells the grids itself, once per cycle.
bool storeStatus(const QSqlDatabase &db, const QString &connection, const ScalesRow &answer);
// The rows at these connections go offline (the scales that did not answer a status cycle).
void markSilent(const QSqlDatabase &db, const QStringList &connections);

// The outcome of an upload to one scale: loaded (online, lastDate = when) or not (offline).
void markUploaded(const QSqlDatabase &db, qint64 id, const QString &when);
void markOffline(const QSqlDatabase &db, qint64 id);

// The outcome of a journal download from one scale: a page received (online, lastRegsDate =
// when, "OK"; the code becomes "-" when another scale answered at the address) or a failure
// (offline, "Ошибка").
void markJournalFetched(const QSqlDatabase &db, qint64 id, const QString &when, bool codeDiffers);
void markJournalFailed(const QSqlDatabase &db, qint64 id);
inline const QString kJournalFetched = QStringLiteral("OK");
inline const QString kJournalFailed = QStringLiteral("Ошибка");

} // namespace ScalesRegister

// The question asked before rows are deleted: one row is named by its connection and name,
// several are counted.
inline const QString kDeleteScalesCaption = QStringLiteral("Удаление весов из списка");
QString DeleteScalesQuestion(int selectedRows, const QString &connection, const QString &name);

// The code a scale reported, as the register keeps it: "0" becomes "-".
QString RegisterCodeFromProbe(const QString &code);
