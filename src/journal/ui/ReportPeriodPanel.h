#pragma once

#include "journal/JournalDownload.h"

#include <QDateTime>
#include <QGroupBox>

class DateField;
class QPushButton;
class QTimeEdit;

// The period of the reports page and the button that downloads the journal for it: start and
// end, each as a date chosen in a calendar and a time.
class ReportPeriodPanel : public QGroupBox
{
    Q_OBJECT
public:
    explicit ReportPeriodPanel(QWidget *parent);

    DownloadPeriod period() const;
    QDateTime periodStart() const;
    QDateTime periodEnd() const;
    void setPeriod(const QDateTime &start, const QDateTime &end);
    // What the user must still choose before the scales are asked: a cleared date is no period.
    // Empty when both dates are chosen.
    QString missingDateText() const;
    // The title of a journal or report view made for this period; the journal names the times too.
    QString caption(const QString &what, bool withTimes) const;

    QPushButton *downloadButton() const { return m_download; }

private:
    DateField *m_startDate = nullptr;
    QTimeEdit *m_startTime = nullptr;
    DateField *m_endDate = nullptr;
    QTimeEdit *m_endTime = nullptr;
    QPushButton *m_download = nullptr;
};
