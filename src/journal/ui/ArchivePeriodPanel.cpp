/*
 * Builds the group of archive filter fields and the button that reads the archive: a from/to
 * moment pair, comma-separated scale and goods codes, and workstation and site texts. They are
 * laid out as a caption/field column or as one row, depending on the orientation. filter() turns
 * the current field values into an Archive::RowFilter on every call, so nothing is cached between
 * edits, and it does not check the period; problemText() reports a period that does not end after
 * its start. The workstation and site fields start hidden and appear only after
 * showSharedFilters(true).
 */
#include "journal/ui/ArchivePeriodPanel.h"

#include "archive/WorkstationArchive.h"
#include "base/Clock.h"
#include "journal/ReportCaption.h"

#include <QDateTimeEdit>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStyle>

namespace {

// Codes typed as a list: "101, 102" (blanks and empty entries ignored).
QStringList codesOf(const QLineEdit *edit)
{
    // Split on commas with empty parts skipped, then each part trimmed and dropped if blank: "
    // 101, ,102 " gives "101" and "102"; an empty field gives an empty list.
    QStringList codes;
    for (const QString &code : edit->text().split(QLatin1Char(','), Qt::SkipEmptyParts))
        if (!code.trimmed().isEmpty())
            codes << code.trimmed();
    return codes;
}

} // namespace

ArchivePeriodPanel::ArchivePeriodPanel(Qt::Orientation orientation, QWidget *parent) : QGroupBox(parent)
{
    setObjectName(QStringLiteral("ArchiveFilterPanel"));
    setAccessibleName(QStringLiteral("Период и отбор архива"));
    // The default period runs from midnight thirty days before today to midnight of tomorrow, so
    // today's registrations are included whole.
    const QDate today = Clock::now().date();
    auto makeMoment = [this](const QString &name, const QString &accessible, const QDateTime &value) {
        auto *edit = new QDateTimeEdit(value, this);
        edit->setObjectName(name);
        edit->setAccessibleName(accessible);
        edit->setCalendarPopup(true);
        edit->setDisplayFormat(QStringLiteral("dd.MM.yyyy HH:mm"));
        return edit;
    };
    m_from = makeMoment(QStringLiteral("ArchiveFrom"), QStringLiteral("Начало периода архива"),
                        QDateTime(today.addDays(-30), QTime(0, 0)));
    m_to = makeMoment(QStringLiteral("ArchiveTo"), QStringLiteral("Конец периода архива"),
                      QDateTime(today.addDays(1), QTime(0, 0)));
    // Code fields carry the tooltip explaining the comma list; the name fields made below are
    // single texts without one.
    auto makeCodes = [this](const QString &name, const QString &accessible, const QString &placeholder) {
        auto *edit = new QLineEdit(this);
        edit->setObjectName(name);
        edit->setAccessibleName(accessible);
        edit->setPlaceholderText(placeholder);
        edit->setToolTip(QStringLiteral("Коды через запятую; пусто — все"));
        return edit;
    };
    m_scales = makeCodes(QStringLiteral("ArchiveScales"), QStringLiteral("Коды весов"), QStringLiteral("все весы"));
    m_goods = makeCodes(QStringLiteral("ArchiveGoods"), QStringLiteral("Коды товаров"), QStringLiteral("все товары"));
    auto makeName = [this](const QString &name, const QString &accessible, const QString &placeholder) {
        auto *edit = new QLineEdit(this);
        edit->setObjectName(name);
        edit->setAccessibleName(accessible);
        edit->setPlaceholderText(placeholder);
        return edit;
    };
    m_host = makeName(QStringLiteral("ArchiveWorkstation"), QStringLiteral("Рабочее место"),
                      QStringLiteral("все рабочие места"));
    m_site = makeName(QStringLiteral("ArchiveSite"), QStringLiteral("Площадка"), QStringLiteral("все площадки"));
    m_show = new QPushButton(QStringLiteral("Пока&зать"), this);
    m_show->setObjectName(QStringLiteral("ArchiveShowButton"));
    m_show->setToolTip(QStringLiteral("Прочитать архив за период"));
    m_show->setIcon(style()->standardIcon(QStyle::SP_BrowserReload));

    // The order of this array sets the order of the pairs in the grid, in either orientation.
    const std::pair<QString, QWidget *> fields[] = {{QStringLiteral("Начало периода"), m_from},
                                                    {QStringLiteral("Конец периода"), m_to},
                                                    {QStringLiteral("Весы"), m_scales},
                                                    {QStringLiteral("Товары"), m_goods},
                                                    {QStringLiteral("Рабочее место"), m_host},
                                                    {QStringLiteral("Площадка"), m_site}};
    auto *grid = new QGridLayout(this);
    int place = 0;
    for (const auto &[caption, field] : fields) {
        auto *label = new QLabel(caption, this);
        label->setBuddy(field);
        // Only the workstation and site pairs are collected, caption and field together, so
        // showSharedFilters hides or shows both.
        if (field == m_host || field == m_site)
            m_sharedFilters << label << field;
        // A column: the caption beside its field; a row: the pairs one after another.
        if (orientation == Qt::Vertical) {
            grid->addWidget(label, place, 0);
            grid->addWidget(field, place, 1);
        } else {
            // In a row each pair takes two columns: the third pair (scales, place 2) goes to
            // columns 4 and 5.
            grid->addWidget(label, 0, 2 * place);
            grid->addWidget(field, 0, 2 * place + 1);
        }
        ++place;
    }
    // The button follows the last pair; a stretch row (vertical) or stretch column (horizontal)
    // after it keeps the fields packed to the top or left instead of spreading out.
    if (orientation == Qt::Vertical) {
        grid->addWidget(m_show, place, 0, 1, 2);
        grid->setRowStretch(place + 1, 1);
    } else {
        grid->addWidget(m_show, 0, 2 * place);
        grid->setColumnStretch(2 * place + 1, 1);
    }
    // The shared-archive filters stay hidden until a caller shows them.
    showSharedFilters(false);
}

Archive::RowFilter ArchivePeriodPanel::filter() const
{
    Archive::RowFilter f;
    // Both ends are converted by Archive::momentOf from the edits' current values, without
    // checking their order.
    f.from = Archive::momentOf(m_from->dateTime());
    f.to = Archive::momentOf(m_to->dateTime());
    f.scales = codesOf(m_scales);
    f.goods = codesOf(m_goods);
    // Host and site are read and trimmed whether or not their fields are shown; empty, as the
    // placeholders say, for all.
    f.host = m_host->text().trimmed();
    f.site = m_site->text().trimmed();
    return f;
}

void ArchivePeriodPanel::showSharedFilters(bool shown)
{
    for (QWidget *widget : std::as_const(m_sharedFilters))
        widget->setVisible(shown);
}

QDateTime ArchivePeriodPanel::from() const
{
    return m_from->dateTime();
}

QDateTime ArchivePeriodPanel::to() const
{
    return m_to->dateTime();
}

void ArchivePeriodPanel::setPeriod(const QDateTime &from, const QDateTime &to)
{
    m_from->setDateTime(from);
    m_to->setDateTime(to);
}

QString ArchivePeriodPanel::problemText() const
{
    // A period of zero length, from equal to to, is refused as well as one that ends before it
    // begins.
    if (m_from->dateTime() >= m_to->dateTime())
        return QStringLiteral("Конец периода должен быть позже начала.");
    return QString();
}

QString ArchivePeriodPanel::caption(const QString &what, bool withTimes) const
{
    // Dates and times are passed apart; withTimes decides in ReportPeriodCaption whether the times
    // appear.
    return ReportPeriodCaption(what, from().date(), from().time(), to().date(), to().time(), withTimes);
}
