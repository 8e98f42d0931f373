#pragma once

#include "base/WorkMode.h"

#include <QSqlDatabase>
#include <QStringList>

#include <optional>

// The goods/task selector of the scales page (SelectGoodsBox). The entry chosen per scale is
// stored in scales.activeGoods and parsed again by the upload, so the forms are fixed:
//   mode 1: "<Все>", then "[" + code + "] " + name per goods row (the bare name for an empty code);
//   mode 4: "[" + number + ", " + quantity + " уп.] " + packName per task (the bare packName for
//           an empty number).
namespace SelectGoods {

inline QString allGoodsEntry()
{
    return QStringLiteral("<Все>");
}
QString goodsEntry(const QString &code, const QString &name);
QString taskEntry(const QString &number, qint64 quantity, const QString &packName);

// The selector's lines for a work mode, every catalogue row in stored order (whatever the goods
// page's search shows). Other modes keep their list unchanged: std::nullopt.
std::optional<QStringList> selectGoodsBoxEntries(const QSqlDatabase &db, WorkMode mode);
// The selector's first line in a work mode: what a newly registered scale gets as its
// `activeGoods`, whoever registers it (an editor, a search, the command-line tool). Empty when the
// mode has no selector or the list is empty.
QString firstEntry(const QSqlDatabase &db, WorkMode mode);

} // namespace SelectGoods
