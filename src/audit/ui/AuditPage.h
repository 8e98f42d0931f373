#pragma once

#include "audit/AuditEvent.h"
#include "base/ui/Page.h"

#include <QAbstractTableModel>
#include <QList>

class DateField;
class QComboBox;
class QLabel;
class QLineEdit;
class QTableView;
class QToolButton;
struct AuditFilter;

// The events of the audit trail as the page's grid shows them, newest first.
class AuditEventModel : public QAbstractTableModel
{
    Q_OBJECT
public:
    using QAbstractTableModel::QAbstractTableModel;
    void setEvents(QList<AuditEvent> events);
    const QList<AuditEvent> &events() const { return m_events; }
    int rowOfSeq(qint64 seq, const QString &workstation) const;

    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

private:
    QList<AuditEvent> m_events;
    QList<QStringList> m_texts;
};

// "Журнал действий": the workstation's audit trail with filters (period, scale, kind, user),
// "Проверить" (the same verification as `vesotrek-cli audit verify`), a checkpoint on demand and
// the shown events saved as a workbook.
class AuditPage : public Page
{
    Q_OBJECT
public:
    explicit AuditPage(PageHost *host);

    void pageEntered() override;

    QTableView *grid() const { return m_grid; }
    AuditEventModel *model() const { return m_model; }
    // The filter the controls describe.
    AuditFilter filter() const;

public slots:
    void refresh();
    void AuditVerifyButtonClick();
    void AuditCheckpointButtonClick();
    void AuditSaveToExcelButtonClick();

private:
    void buildPage();
    QString filterText() const;

    DateField *m_from = nullptr;
    DateField *m_to = nullptr;
    QLineEdit *m_scale = nullptr;
    QComboBox *m_kind = nullptr;
    QComboBox *m_user = nullptr;
    QToolButton *m_verify = nullptr;
    QToolButton *m_checkpoint = nullptr;
    QToolButton *m_save = nullptr;
    QLabel *m_state = nullptr;
    QTableView *m_grid = nullptr;
    AuditEventModel *m_model = nullptr;
};
