#pragma once

#include <QDialog>

class QDateTimeEdit;
class QLabel;
class QTableWidget;

// "Что было в весах…" from the scales grid's context menu: the catalogue rows last sent to the
// scale before a chosen moment (default now), from the audit trail, with who sent them and when.
class ScaleHistoryDialog : public QDialog
{
    Q_OBJECT
public:
    ScaleHistoryDialog(QWidget *parent, const QString &connection, const QString &scaleName);

    QDateTimeEdit *momentEdit() const { return m_moment; }
    QLabel *summary() const { return m_summary; }
    QTableWidget *rows() const { return m_rows; }

public slots:
    void showMoment();

private:
    QString m_connection;
    QDateTimeEdit *m_moment;
    QLabel *m_summary;
    QTableWidget *m_rows;
};
