#pragma once

#include "base/WorkMode.h"
#include "scales/ScalesRegister.h"

#include <QList>
#include <QSqlDatabase>
#include <QString>

// Copying rows from another work mode's register. Each mode keeps its own database and its own
// register, and they stay apart; a shop with many scales types their addresses into one mode and
// copies them into the others.

// More rows than any shop has scales: what is read of another mode's register is bounded.
inline constexpr int kMaxRowsReadFromOtherMode = 10000;

// The mode as the user knows it: "-1 Загрузка товаров", "-0 Комплекс".
QString WorkModeTitle(WorkMode mode);

// The register of another mode, read from "Vesotrek.db" of its data folder (dataFolderFor), in
// the order of id. The file is opened read-only: nothing of that mode is created or changed.
// Throws VesotrekError with a Russian text when that mode has no database yet or it cannot be
// read (locked for long, damaged, another schema).
QList<ScalesRow> ReadModeRegister(WorkMode mode);
// The same for a data folder (ending with the separator) named in messages by `title`.
QList<ScalesRow> ReadRegisterAt(const QString &dataFolder, const QString &title);

// Whether this register already holds a scale at the row's address (any port): such a row is not
// copied.
bool AlreadyInRegister(const QSqlDatabase &db, const ScalesRow &row);

struct RegisterCopyOutcome {
    int copied = 0;
    int skipped = 0; // the address was already in this register
    int invalid = 0; // not an address and port the editor would accept
};

// Adds the chosen rows to this register: connection, name and scale code, unticked, with
// `activeGoods` (the selector's first entry), status unknown until the next check. A row whose
// address is already present, or was copied earlier in the same call, is skipped. All rows go
// in or none: a refused write rolls the copy back and throws. Each added row is recorded in the
// audit trail as a created "scales" record, naming the mode it came from.
RegisterCopyOutcome CopyScalesRows(const QSqlDatabase &db, const QList<ScalesRow> &rows, WorkMode from,
                                   const QString &activeGoods);

// "Скопировано весов: 2. Пропущено: 1 (адрес уже есть в списке)."
QString RegisterCopySummary(const RegisterCopyOutcome &outcome);
inline const QString kRegisterCopyCaption = QStringLiteral("Копирование весов");
