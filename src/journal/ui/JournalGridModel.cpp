/*
 * Table of journal records that reads its rows from the database in blocks as the view asks for
 * them. reload takes the ids in view order from JournalOrder and resets; rowAt finds a row's block
 * among the few held, most recently used first, or reads it from reportTable with one statement.
 * data gives texts, and the weight cell a colour from comparing the weight in grams with the
 * limits. kFields and kTitles are indexed by column.
 */
#include "journal/ui/JournalGridModel.h"

#include "base/Error.h"
#include "base/ui/GridUtil.h"
#include "journal/JournalOrder.h"

#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>

namespace {

// The same order as the first columns of rowAt's SELECT, so column c is read from the query's
// value c.
const char *const kFields[JournalGridModel::ColumnCount] = {
    "id",           "regId",    "scalesCode", "number",   "datetime", "operatorCode", "operatorName", "taskNumber",
    "taskQuantity", "packCode", "packName",   "weightKg", "minKg",    "maxKg",        "tareKg",
};

const char *const kTitles[JournalGridModel::ColumnCount] = {
    "№ п/п",
    "regId",
    "Код весов",
    "№ записи в весах",
    "Дата/время",
    "Код оператора",
    "ФИО оператора",
    "№ задания",
    "Кол-во единиц в задании",
    "Код товара",
    "Наименование товара",
    "Вес, кг",
    "Мин. вес, кг",
    "Макс. вес, кг",
    "Вес тары, кг",
};

} // namespace

JournalGridModel::JournalGridModel(QObject *parent) : QAbstractTableModel(parent) {}

QString JournalGridModel::fieldName(int column)
{
    return column >= 0 && column < ColumnCount ? QString::fromLatin1(kFields[column]) : QString();
}

// A weight equal to a limit is within; e.g. 480 g with a minimum of 490 g is light blue.
QColor JournalGridModel::weightColour(qint64 weightGr, qint64 minGr, qint64 maxGr)
{
    if (weightGr < minGr)
        return QColor(216, 232, 240); // under the lower limit: light blue
    if (weightGr > maxGr)
        return QColor(252, 224, 216); // over the upper limit: light red
    return QColor(192, 220, 192);     // within: light green
}

// The ids are read before the reset, so a failed reload leaves an empty grid and rethrows. Blocks
// are dropped because they belong to the old database and order.
void JournalGridModel::reload(const QSqlDatabase &db)
{
    std::vector<qint64> ids;
    try {
        ids = JournalOrder::idsInViewOrder(db);
    } catch (const VesotrekError &) {
        clear(); // rows of a journal that cannot be read are not shown as if they were there
        throw;
    }
    beginResetModel();
    m_db = db;
    m_ids = std::move(ids);
    m_blocks.clear();
    endResetModel();
}

void JournalGridModel::clear()
{
    beginResetModel();
    m_ids.clear();
    m_blocks.clear();
    endResetModel();
}

int JournalGridModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_ids.size());
}

int JournalGridModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : ColumnCount;
}

// Row r lies in block r / kBlockRows at r minus the block's first row. A found block moves to the
// front, so the back holds the least recently used. The pointer returned lives only until a later
// call drops its block.
const JournalGridModel::Row *JournalGridModel::rowAt(int row) const
{
    if (row < 0 || row >= int(m_ids.size()))
        return nullptr;
    const int blockIndex = row / kBlockRows;
    for (auto it = m_blocks.begin(); it != m_blocks.end(); ++it) {
        if (it->index == blockIndex) {
            if (it != m_blocks.begin())
                m_blocks.splice(m_blocks.begin(), m_blocks, it);
            return &m_blocks.front().rows[size_t(row - blockIndex * kBlockRows)];
        }
    }

    // Read the block: its ids in one statement, bound as parameters.
    const int first = blockIndex * kBlockRows;
    // The last block can be shorter than kBlockRows.
    const int count = qMin(kBlockRows, int(m_ids.size()) - first);
    QString sql =
        QStringLiteral("SELECT id, regId, scalesCode, number, datetime, operatorCode, operatorName, taskNumber, "
                       "taskQuantity, packCode, packName, weightKg, minKg, maxKg, tareKg, weightGr, minGr, maxGr "
                       "FROM reportTable WHERE id IN (");
    // One placeholder per id of the block.
    for (int i = 0; i < count; ++i)
        sql += i ? QStringLiteral(", ?") : QStringLiteral("?");
    sql += QLatin1Char(')');
    QSqlQuery q(m_db);
    q.setForwardOnly(true);
    q.prepare(sql);
    for (int i = 0; i < count; ++i)
        q.addBindValue(m_ids[size_t(first + i)]);
    QHash<qint64, Row> byId;
    // A failing statement leaves byId empty, so every row of the block shows empty.
    if (q.exec()) {
        while (q.next()) {
            Row r;
            for (int c = 0; c < ColumnCount; ++c)
                r.texts[c] = q.value(c).toString();
            r.weightGr = q.value(ColumnCount).toLongLong();
            r.minGr = q.value(ColumnCount + 1).toLongLong();
            r.maxGr = q.value(ColumnCount + 2).toLongLong();
            byId.insert(q.value(0).toLongLong(), std::move(r));
        }
    }
    Block block{blockIndex, {}};
    block.rows.reserve(size_t(count));
    // IN returns rows in any order; they are put back in view order from m_ids.
    for (int i = 0; i < count; ++i)
        block.rows.push_back(byId.value(m_ids[size_t(first + i)])); // a row deleted meanwhile shows empty
    m_blocks.push_front(std::move(block));
    // Blocks beyond kBlocksHeld are dropped from the back.
    while (int(m_blocks.size()) > kBlocksHeld)
        m_blocks.pop_back();
    return &m_blocks.front().rows[size_t(row - first)];
}

QVariant JournalGridModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid())
        return {};
    // Other roles have no value, and the row is not read for them.
    if (role != Qt::DisplayRole && role != Qt::BackgroundRole && role != Qt::ForegroundRole && role != Qt::EditRole)
        return {};
    if (index.column() != WeightKg && (role == Qt::BackgroundRole || role == Qt::ForegroundRole))
        return {}; // other cells keep the grid's colours
    const Row *row = rowAt(index.row());
    if (!row)
        return {};
    if (role == Qt::BackgroundRole)
        return weightColour(row->weightGr, row->minGr, row->maxGr);
    // Black text stays readable on the light colours, whatever the grid's palette.
    if (role == Qt::ForegroundRole)
        return QColor(Qt::black);
    // Display and edit both give the text read from the database.
    return row->texts[index.column()];
}

QVariant JournalGridModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || section < 0 || section >= ColumnCount)
        return QAbstractTableModel::headerData(section, orientation, role);
    if (role == Qt::DisplayRole)
        return QString::fromUtf8(kTitles[section]);
    // The database column name of the section, from kFields.
    if (role == FieldNameRole)
        return fieldName(section);
    return {};
}
