#pragma once

#include <QAbstractTableModel>
#include <QColor>
#include <QHash>
#include <QSqlDatabase>
#include <QString>

#include <list>
#include <vector>

// The journal (reportTable) as the journal grid shows it, in the order of scalesCode, then
// number. The journal can hold half a million rows, so the model keeps only the ordered list of
// row ids and reads the rows themselves in blocks as the grid asks for them, holding a few
// recently used blocks.
class JournalGridModel : public QAbstractTableModel
{
    Q_OBJECT
public:
    // Columns in the grid's order; Id and RegId exist hidden.
    enum Column {
        Id,
        RegId,
        ScalesCode,
        Number,
        DateTime,
        OperatorCode,
        OperatorName,
        TaskNumber,
        TaskQuantity,
        PackCode,
        PackName,
        WeightKg,
        MinKg,
        MaxKg,
        TareKg,
        ColumnCount
    };
    static constexpr int kBlockRows = 256;
    static constexpr int kBlocksHeld = 64;

    explicit JournalGridModel(QObject *parent = nullptr);

    // Reads the ordered ids afresh (the view refresh after an import). Throws VesotrekError when
    // the journal cannot be read; the grid is then left empty.
    void reload(const QSqlDatabase &db);
    void clear();

    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

    static QString fieldName(int column);
    // The background of a "Вес, кг" cell from the row's grams.
    static QColor weightColour(qint64 weightGr, qint64 minGr, qint64 maxGr);
    int blocksHeld() const { return int(m_blocks.size()); }

private:
    struct Row {
        QString texts[ColumnCount];
        qint64 weightGr = 0, minGr = 0, maxGr = 0;
    };
    struct Block {
        int index;
        std::vector<Row> rows;
    };
    const Row *rowAt(int row) const;

    QSqlDatabase m_db;
    std::vector<qint64> m_ids;
    mutable std::list<Block> m_blocks; // most recently used first
};
