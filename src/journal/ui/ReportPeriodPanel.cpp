/*
 * Builds the reports page's period box: two calendar date fields, two time edits and the download
 * button, in a grid of labels and editors. Each accessor reads the four editors when it is called,
 * so nothing is cached between setPeriod and the readers. Callers are expected to check
 * missingDateText before using period, periodStart, periodEnd or caption, since a cleared date
 * field names no period.
 */
#include "journal/ui/ReportPeriodPanel.h"

#include "base/ui/DateField.h"
#include "journal/ReportCaption.h"

#include <QGridLayout>
#include <QLabel>
#include <QPushButton>
#include <QStyle>
#include <QTimeEdit>

ReportPeriodPanel::ReportPeriodPanel(QWidget *parent) : QGroupBox(parent)
{
    setObjectName(QStringLiteral("ReportLoadPanel"));
    setAccessibleName(QStringLiteral("Период и выгрузка журнала"));
    auto *grid = new QGridLayout(this);
    auto makeDate = [this](const QString &name, const QString &accessible) {
        // Dates come from the calendar only (with "Сегодня" and "Очистить"): typed keys are discarded.
        auto *edit = new DateField(this);
        edit->setObjectName(name);
        edit->setAccessibleName(accessible);
        edit->setDisplayFormat(QStringLiteral("dd.MM.yyyy"));
        return edit;
    };
    auto makeTime = [this](const QString &name, const QString &accessible) {
        auto *edit = new QTimeEdit(this);
        edit->setObjectName(name);
        edit->setAccessibleName(accessible);
        edit->setDisplayFormat(QStringLiteral("HH:mm:ss"));
        return edit;
    };
    m_startDate = makeDate(QStringLiteral("ReportScalesStartDateEdit"), QStringLiteral("Дата начала периода"));
    m_startTime = makeTime(QStringLiteral("ReportScalesStartTimeEdit"), QStringLiteral("Время начала периода"));
    m_endDate = makeDate(QStringLiteral("ReportScalesEndDateEdit"), QStringLiteral("Дата конца периода"));
    m_endTime = makeTime(QStringLiteral("ReportScalesEndTimeEdit"), QStringLiteral("Время конца периода"));
    // Each label spans both grid columns, so the date and time of one bound sit side by side under
    // a single title.
    grid->addWidget(new QLabel(QStringLiteral("Начало периода"), this), 0, 0, 1, 2);
    grid->addWidget(m_startDate, 1, 0);
    grid->addWidget(m_startTime, 1, 1);
    grid->addWidget(new QLabel(QStringLiteral("Конец периода"), this), 2, 0, 1, 2);
    grid->addWidget(m_endDate, 3, 0);
    grid->addWidget(m_endTime, 3, 1);
    m_download = new QPushButton(QStringLiteral("&Выгрузить из весов"), this);
    m_download->setObjectName(QStringLiteral("DownloadReportButton"));
    m_download->setToolTip(QStringLiteral("Выгрузить данные для отчетов из весов"));
    m_download->setIcon(style()->standardIcon(QStyle::SP_ArrowDown));
    grid->addWidget(m_download, 4, 0, 1, 2);
    // Row 5 holds nothing and takes all spare height, which keeps rows 0 to 4 packed at the top of
    // the box.
    grid->setRowStretch(5, 1);
}

DownloadPeriod ReportPeriodPanel::period() const
{
    // The braces fill DownloadPeriod in member order: start date, start time, end date, end time;
    // swapping the start and end members there would still compile and silently exchange the
    // bounds.
    return {m_startDate->date(), m_startTime->time(), m_endDate->date(), m_endTime->time()};
}

QDateTime ReportPeriodPanel::periodStart() const
{
    return QDateTime(m_startDate->date(), m_startTime->time());
}

QDateTime ReportPeriodPanel::periodEnd() const
{
    return QDateTime(m_endDate->date(), m_endTime->time());
}

void ReportPeriodPanel::setPeriod(const QDateTime &start, const QDateTime &end)
{
    // Only date() and time() are taken, so any time zone or offset carried by the arguments is
    // dropped.
    m_startDate->setDate(start.date());
    m_startTime->setTime(start.time());
    m_endDate->setDate(end.date());
    m_endTime->setTime(end.time());
}

QString ReportPeriodPanel::missingDateText() const
{
    // The start is checked first: with both dates cleared only the start's message comes back, and
    // the end's appears on the next attempt.
    for (const auto &[field, text] : {std::pair{m_startDate, QStringLiteral("Не выбрана дата начала периода.")},
                                      std::pair{m_endDate, QStringLiteral("Не выбрана дата конца периода.")}}) {
        if (field->isEmpty())
            return text + QStringLiteral(" Выберите дату в календаре и повторите попытку.");
    }
    return QString();
}

QString ReportPeriodPanel::caption(const QString &what, bool withTimes) const
{
    const DownloadPeriod p = period();
    return ReportPeriodCaption(what, p.startDate, p.startTime, p.endDate, p.endTime, withTimes);
}
