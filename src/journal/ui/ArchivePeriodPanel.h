#pragma once

#include "archive/JournalArchive.h"

#include <QDateTime>
#include <QGroupBox>

class QDateTimeEdit;
class QLineEdit;
class QPushButton;

// What of the archive is read: a period of its own (from, to), the scales and the goods by their
// codes (none: all), and the button that reads it. The reports page shows it in its period column
// when the source is the archive; the archive page shows it in a row over its gaps and conflicts.
class ArchivePeriodPanel : public QGroupBox
{
    Q_OBJECT
public:
    ArchivePeriodPanel(Qt::Orientation orientation, QWidget *parent);

    Archive::RowFilter filter() const;
    QDateTime from() const;
    QDateTime to() const;
    void setPeriod(const QDateTime &from, const QDateTime &to);
    // Why the period cannot be read; empty when it can.
    QString problemText() const;
    // The title of a journal or report view made of the archive for this period.
    QString caption(const QString &what, bool withTimes) const;

    QPushButton *showButton() const { return m_show; }
    // The shared archive's filters (one workstation, one site) are shown only when there is a
    // shared archive to filter.
    void showSharedFilters(bool shown);

private:
    QDateTimeEdit *m_from = nullptr;
    QDateTimeEdit *m_to = nullptr;
    QLineEdit *m_scales = nullptr;
    QLineEdit *m_goods = nullptr;
    QLineEdit *m_host = nullptr;
    QLineEdit *m_site = nullptr;
    QList<QWidget *> m_sharedFilters;
    QPushButton *m_show = nullptr;
};
