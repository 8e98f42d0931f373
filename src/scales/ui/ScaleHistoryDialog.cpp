/*
 * Shows, for one scale connection, the catalogue upload found in the audit trail before a chosen
 * moment. showMoment runs once from the constructor and again on each click of the show button. It
 * clears the grid, asks ScaleHistory for the last sent catalogue before the edit's date and time,
 * writes a summary of that upload and lays out every sent file's rows in one grid. A failed lookup
 * or a missing trail leaves the grid empty, with an explanation in the summary.
 */
#include "scales/ui/ScaleHistoryDialog.h"

#include "audit/AuditTrail.h"
#include "audit/ScaleHistory.h"
#include "base/Clock.h"
#include "base/Error.h"

#include <QDateTimeEdit>
#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QJsonObject>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

ScaleHistoryDialog::ScaleHistoryDialog(QWidget *parent, const QString &connection, const QString &scaleName)
    : QDialog(parent), m_connection(connection)
{
    setObjectName(QStringLiteral("ScaleHistoryDialog"));
    // A scale without a name is titled by its connection instead.
    setWindowTitle(QStringLiteral("Что было в весах: %1").arg(scaleName.isEmpty() ? connection : scaleName));
    auto *layout = new QVBoxLayout(this);
    auto *row = new QHBoxLayout;
    auto *label = new QLabel(QStringLiteral("На &момент:"), this);
    // Starts at the current time, so the first view shows the latest upload.
    m_moment = new QDateTimeEdit(Clock::now(), this);
    m_moment->setObjectName(QStringLiteral("ScaleHistoryMomentEdit"));
    m_moment->setAccessibleName(QStringLiteral("На момент"));
    m_moment->setCalendarPopup(true);
    m_moment->setDisplayFormat(QStringLiteral("dd.MM.yyyy HH:mm:ss"));
    label->setBuddy(m_moment);
    auto *show = new QPushButton(QStringLiteral("&Показать"), this);
    show->setObjectName(QStringLiteral("ScaleHistoryShowButton"));
    row->addWidget(label);
    row->addWidget(m_moment);
    row->addWidget(show);
    row->addStretch(1);
    layout->addLayout(row);
    m_summary = new QLabel(this);
    m_summary->setObjectName(QStringLiteral("ScaleHistorySummary"));
    m_summary->setWordWrap(true);
    m_summary->setTextInteractionFlags(Qt::TextSelectableByMouse);
    layout->addWidget(m_summary);
    m_rows = new QTableWidget(this);
    m_rows->setObjectName(QStringLiteral("ScaleHistoryGrid"));
    m_rows->setAccessibleName(QStringLiteral("Строки, отправленные в весы"));
    m_rows->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_rows->verticalHeader()->hide();
    layout->addWidget(m_rows, 1);
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
    layout->addWidget(buttons);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(show, &QPushButton::clicked, this, &ScaleHistoryDialog::showMoment);
    resize(900, 520);
    showMoment();
}

void ScaleHistoryDialog::showMoment()
{
    // clear removes items and header labels, and the counts are zeroed too, so an early return
    // below leaves an empty grid with no stale columns.
    m_rows->clear();
    m_rows->setRowCount(0);
    m_rows->setColumnCount(0);
    AuditTrail *trail = Audit::trail();
    // The trail is absent when the workstation's archive is not open, and then nothing can be
    // looked up.
    if (!trail) {
        m_summary->setText(QStringLiteral("Журнал действий недоступен: архив рабочего места не открыт."));
        return;
    }
    std::optional<SentCatalogue> sent;
    try {
        sent = ScaleHistory::lastSentBefore(trail->store(), m_connection, m_moment->dateTime());
    } catch (const VesotrekError &error) {
        m_summary->setText(error.text());
        return;
    }
    if (!sent) {
        m_summary->setText(QStringLiteral("До %1 в эти весы ничего не отправлялось (по журналу действий).")
                               .arg(m_moment->dateTime().toString(QStringLiteral("dd.MM.yyyy HH:mm:ss"))));
        return;
    }
    const AuditEvent &upload = sent->upload;
    const QJsonObject details = upload.detailsObject();
    // The summary holds the upload time in local time, its sequence number, the catalogue and
    // selection from the event details, the user, workstation and scale code, and then whether the
    // details' ok flag says the upload completed.
    m_summary->setText(
        QStringLiteral("%1: загрузка № %2 (%3, выбор «%4»), пользователь %5 на %6, код весов %7. %8")
            .arg(upload.time.toLocalTime().toString(QStringLiteral("dd.MM.yyyy HH:mm:ss")))
            .arg(upload.seq)
            .arg(details.value(QStringLiteral("catalogue")).toString(),
                 details.value(QStringLiteral("selection")).toString(), upload.osUser, upload.workstation,
                 upload.scaleCode,
                 details.value(QStringLiteral("ok")).toBool()
                     ? QStringLiteral("Загрузка прошла полностью.")
                     : QStringLiteral("Загрузка НЕ прошла полностью: в весах могла остаться часть строк.")));
    // The first column names the file, followed by the union of all files' column names in
    // first-seen order; files with columns A,B and B,C give Файл,A,B,C.
    QStringList columns{QStringLiteral("Файл")};
    for (const SentFile &file : sent->files)
        for (const QString &column : file.columns)
            if (!columns.contains(column))
                columns << column;
    m_rows->setColumnCount(int(columns.size()));
    m_rows->setHorizontalHeaderLabels(columns);
    for (const SentFile &file : sent->files) {
        // A file with a problem gets a single row: its name and, when a second column exists, the
        // problem text there.
        if (!file.problem.isEmpty()) {
            const int r = m_rows->rowCount();
            m_rows->insertRow(r);
            m_rows->setItem(r, 0, new QTableWidgetItem(file.name));
            if (columns.size() > 1)
                m_rows->setItem(r, 1, new QTableWidgetItem(file.problem));
            continue;
        }
        for (const QStringList &cells : file.rows) {
            const int r = m_rows->rowCount();
            m_rows->insertRow(r);
            m_rows->setItem(r, 0, new QTableWidgetItem(file.name));
            // Each cell goes under its own column name in the union, so files with different
            // column sets share one grid; a row shorter than its columns leaves empty cells
            // through value.
            for (int c = 0; c < file.columns.size(); ++c)
                m_rows->setItem(r, int(columns.indexOf(file.columns.at(c))), new QTableWidgetItem(cells.value(c)));
        }
    }
    m_rows->resizeColumnsToContents();
}
