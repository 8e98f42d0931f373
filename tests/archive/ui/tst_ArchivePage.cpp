// The archive page through a stand-in host: the gaps and the one-click download around a gap,
// the retention setting and the purge, each recorded in the audit trail with the reason typed.

#include "TestDatabase.h"
#include "FakePageHost.h"
#include "SimScale.h"
#include "TestSupport.h"
#include "archive/EmbeddedArchive.h"
#include "archive/WorkstationArchive.h"
#include "archive/ui/ArchivePage.h"
#include "audit/AuditTrail.h"
#include "base/AppContext.h"
#include "base/DataFolder.h"
#include "base/ui/MessageBox.h"
#include "journal/JournalDownload.h"

#include <QDateTimeEdit>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTableWidget>
#include <QtTest>

#include <sqlite3.h>

class TestArchivePage : public QObject
{
    Q_OBJECT

    QList<AuditEvent> eventsOf(AuditKind kind)
    {
        AuditFilter filter;
        filter.kind = kind;
        return Audit::trail()->store().events(filter);
    }

private slots:
    void init()
    {
        MessageBox::setTestMode(true);
        setUserFormat(russianFormat());
        m_appData = std::make_unique<TempAppData>();
        m_db = std::make_unique<TestDatabase>();
        appContext().dataFolder = m_db->folder;
        appContext().mode = WorkMode::FullStack;
        SilentProgress progress;
        // The archive and the audit trail share the workstation's Archive.db, as in the window.
        Archive::openWorkstationArchive(QDate(2024, 3, 6), progress);
        Audit::openWorkstationTrail(0);
        m_sim = std::make_unique<SimScale>(
            QStringList{QStringLiteral("--journal"), QStringLiteral("200"), QStringLiteral("--code"),
                        QStringLiteral("31"), QStringLiteral("--journal-start"), QStringLiteral("2024-03-05 08:00:00")});
        QVERIFY2(m_sim->start(), qPrintable(m_sim->errorText()));
        m_db->exec(QStringLiteral("INSERT INTO scales (used, usedForRegs, connection, scalesCode) VALUES (0, 1, ?, '31')"),
                   {m_sim->connection()});
        m_host = std::make_unique<FakePageHost>();
        m_page = m_host->addPage(new ArchivePage(m_host.get()));
        m_page->startup();
        m_page->findChild<QDateTimeEdit *>(QStringLiteral("ArchiveFrom"))
            ->setDateTime(QDateTime(QDate(2024, 3, 5), QTime(0, 0)));
        m_page->findChild<QDateTimeEdit *>(QStringLiteral("ArchiveTo"))
            ->setDateTime(QDateTime(QDate(2024, 3, 8), QTime(0, 0)));
    }
    void cleanup()
    {
        QCOMPARE(MessageBox::pendingAnswers(), 0);
        m_host.reset();
        Audit::closeTrail();
        Archive::closeWorkstationArchive();
        m_sim.reset();
        m_db.reset();
        m_appData.reset();
        MessageBox::takeShown();
    }

    // The scale's journal downloaded into the archive; two registrations then lost from it.
    void showsGapsAndDownloadsAroundAGap()
    {
        SilentProgress progress;
        const DownloadPeriod period{QDate(2024, 3, 5), QTime(0, 0), QDate(2024, 3, 8), QTime(0, 0)};
        {
            auto append = Archive::beginWorkstationAppend(WorkMode::FullStack);
            QCOMPARE(DownloadAndImportJournals(m_db->db, m_db->folder, period, progress, {}, {}, append.get()).import.stored,
                     200);
        }
        sqlite3 *raw = nullptr;
        QCOMPARE(sqlite3_open(QFile::encodeName(archiveFolder() + QStringLiteral("Archive.db")).constData(), &raw),
                 SQLITE_OK);
        QCOMPARE(sqlite3_exec(raw, "DELETE FROM rows WHERE number IN (50, 51)", nullptr, nullptr, nullptr), SQLITE_OK);
        sqlite3_close(raw);

        m_page->findChild<QPushButton *>(QStringLiteral("ArchiveShowButton"))->click();
        auto *gaps = m_page->findChild<QTableWidget *>(QStringLiteral("ArchiveGapsGrid"));
        QCOMPARE(gaps->rowCount(), 1);
        QCOMPARE(gaps->item(0, 0)->text(), QStringLiteral("31"));
        QCOMPARE(gaps->item(0, 1)->text(), QStringLiteral("50–51"));
        const QString summary = m_page->findChild<QLabel *>(QStringLiteral("ArchiveSummary"))->text();
        QVERIFY2(summary.startsWith(QStringLiteral("В архиве "))
                     && summary.contains(QStringLiteral("записей с 05.03.2024 08:00")),
                 qPrintable(summary));

        // One click: the period around the gap is downloaded from that scale and the gap is gone.
        MessageBox::setNextAnswer(MessageBox::Ok);
        qobject_cast<QPushButton *>(gaps->cellWidget(0, 5))->click();
        const QList<MessageBox::Shown> shown = MessageBox::takeShown();
        QCOMPARE(shown.size(), 1);
        QVERIFY2(shown.first().text.contains(QStringLiteral("добавлено в архив: 2")), qPrintable(shown.first().text));
        QCOMPARE(gaps->rowCount(), 0);
        QCOMPARE(Archive::workstationArchive()->countRows(m_page->filter()), qint64(200));
    }

    // The retention is set in the window, never below the minimum, and each change is recorded
    // with the reason typed; saving the same value again records nothing. A purge from the window
    // asks first and is recorded as the window's.
    void retentionAndPurgeAreRecorded()
    {
        auto *months = m_page->findChild<QSpinBox *>(QStringLiteral("ArchiveRetentionBox"));
        auto *reason = m_page->findChild<QLineEdit *>(QStringLiteral("ArchiveReasonEdit"));
        auto *save = m_page->findChild<QPushButton *>(QStringLiteral("ArchiveRetentionSaveButton"));
        QCOMPARE(months->value(), Archive::kDefaultRetentionMonths);
        QCOMPARE(months->minimum(), Archive::kMinimumRetentionMonths);
        const qsizetype before = eventsOf(AuditKind::ArchiveSettings).size();

        months->setValue(36);
        reason->setText(QStringLiteral("приказ №12 о сроках хранения"));
        save->click();
        QCOMPARE(MessageBox::takeShown().size(), 0);
        QCOMPARE(Archive::workstationArchive()->retentionMonths(), 36);
        QList<AuditEvent> events = eventsOf(AuditKind::ArchiveSettings);
        QCOMPARE(events.size(), before + 1);
        const QJsonObject details = events.first().detailsObject();
        QCOMPARE(details.value(QStringLiteral("old")).toInt(), 24);
        QCOMPARE(details.value(QStringLiteral("new")).toInt(), 36);
        QCOMPARE(events.first().reason, QStringLiteral("приказ №12 о сроках хранения"));
        QVERIFY(reason->text().isEmpty());
        save->click();
        QCOMPARE(eventsOf(AuditKind::ArchiveSettings).size(), before + 1);

        // Declined: nothing removed, nothing recorded.
        const qsizetype purges = eventsOf(AuditKind::ArchivePurge).size();
        auto *purge = m_page->findChild<QPushButton *>(QStringLiteral("ArchivePurgeButton"));
        MessageBox::setNextAnswer(MessageBox::No);
        purge->click();
        QCOMPARE(eventsOf(AuditKind::ArchivePurge).size(), purges);
        MessageBox::takeShown();
        MessageBox::setNextAnswer(MessageBox::Yes);
        MessageBox::setNextAnswer(MessageBox::Ok);
        purge->click();
        const QList<MessageBox::Shown> shown = MessageBox::takeShown();
        QCOMPARE(shown.size(), 2);
        QVERIFY2(shown.last().text.startsWith(QStringLiteral("Из архива ничего не удалено")),
                 qPrintable(shown.last().text));
        events = eventsOf(AuditKind::ArchivePurge);
        QCOMPARE(events.size(), purges + 1);
        QCOMPARE(events.first().detailsObject().value(QStringLiteral("trigger")).toString(), QStringLiteral("window"));
        QCOMPARE(events.first().detailsObject().value(QStringLiteral("months")).toInt(), 36);
    }

private:
    std::unique_ptr<TempAppData> m_appData;
    std::unique_ptr<TestDatabase> m_db;
    std::unique_ptr<SimScale> m_sim;
    std::unique_ptr<FakePageHost> m_host;
    ArchivePage *m_page = nullptr;
};

QTEST_MAIN(TestArchivePage)
#include "tst_ArchivePage.moc"
