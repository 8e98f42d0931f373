#pragma once

#include <QSqlDatabase>
#include <QString>

#include <memory>

// Where a journal read from a workbook goes: the journal table and the lists of goods and
// operators met in it, stored as the JSON journal imports store them (the journal's own rule,
// CheckRegistration, decides what is stored; the kilogram texts are its GramsToKgText).
namespace JournalRegistrations {

// One registration as read from a row of a journal sheet.
struct Registration {
    qint32 regId = 0;
    qint32 number = 0;
    QString date;
    QString scalesCode;
    QString taskNumber;
    qint32 taskQuantity = 0;
    QString packCode;
    QString packName;
    QString operatorCode;
    QString operatorName;
    qint32 weightGr = 0;
    qint32 minGr = 0;
    qint32 maxGr = 0;
    qint32 tareGr = 0;
};

class Sink
{
public:
    virtual ~Sink() = default;
    // Empties reportTable, regsPackTable and regsOperatorTable, in this order.
    virtual void begin() = 0;
    // Stores the registration unless the journal's rule refuses it; true when stored.
    virtual bool store(const Registration &registration) = 0;
    // Makes what was stored lasting (also after an import that stopped half-way).
    virtual void finish() = 0;
};

std::unique_ptr<Sink> makeSink(const QSqlDatabase &db);

// The kilogram text of whole grams (GramsToKgText of the journal: -1500 gives -1,500).
QString gramsToKgText(qint64 grams);

} // namespace JournalRegistrations
