#include "audit/AuditTrail.h"
#include "audit/ui/AuditPage.h"
#include "base/Clock.h"
#include "base/ui/MessageBox.h"
#include "db/Statement.h"
#include "sheet/SheetReader.h"

#include <QComboBox>
#include <QJsonObject>
#include <QSqlDatabase>
#include <QTableView>
#include <QTest>
#include <QToolButton>

#include "FakePageHost.h"
#include "TestSupport.h"

// The page over the process's trail, through the fake host.
class TestAuditPage : public QObject
{
    Q_OBJECT

    std::unique_ptr<TempAppData> m_appData;
    std::unique_ptr<FakePageHost> m_host;
    // The host owns the page, which was added through addPage; this pointer does not own it.
    AuditPage *m_page = nullptr;

private slots:
    void init()
    {
        // Test mode lets the tests collect shown messages with takeShown and check pending
        // answers.
        MessageBox::setTestMode(true);
        m_appData = std::make_unique<TempAppData>();
        Audit::openWorkstationTrail(0);
        Audit::record(AuditKind::NominalSet, {{"goodsCode", "1043"}, {"old", QJsonValue()}, {"new", 500}});
        Audit::record(AuditKind::Upload, {{"catalogue", "goods"}, {"ok", true}}, QStringLiteral("127.0.0.2:5001"),
                      QStringLiteral("7"));
        Audit::record(AuditKind::NominalSet, {{"goodsCode", "1043"}, {"old", 500}, {"new", 450}});
        m_host = std::make_unique<FakePageHost>();
        m_page = m_host->addPage(new AuditPage(m_host.get()));
        m_host->enterPage(m_page);
    }

    void cleanup()
    {
        QCOMPARE(MessageBox::pendingAnswers(), 0);
        // Messages not taken by a test are dropped here, so they do not carry over into the next
        // test.
        MessageBox::takeShown();
        m_host.reset();
        Audit::closeTrail();
        m_appData.reset();
    }

    void showsAndFilters()
    {
        QCOMPARE(m_page->model()->rowCount(), 3);
        // Newest first.
        QCOMPARE(m_page->model()->index(0, 0).data().toString(), QStringLiteral("3"));
        // The events are listed newest first, so row 0 is seq 3, and its column 8 shows the change
        // from 500 to 450.
        QVERIFY(m_page->model()->index(0, 8).data().toString().contains(QStringLiteral("500 → 450")));
        auto *kind = m_page->findChild<QComboBox *>(QStringLiteral("AuditKindBox"));
        // Choosing Upload by its caption filters the model down to the single upload, and column 6
        // joins the scale address with the code in brackets.
        kind->setCurrentIndex(kind->findText(Audit::kindCaption(AuditKind::Upload)));
        QCOMPARE(m_page->model()->rowCount(), 1);
        QCOMPARE(m_page->model()->index(0, 6).data().toString(), QStringLiteral("127.0.0.2:5001 (7)"));
        auto *user = m_page->findChild<QComboBox *>(QStringLiteral("AuditUserBox"));
        QCOMPARE(user->count(), 2); // "<Все>" and the one user of the trail
    }

    // "Проверить" says the trail is intact, or names the first event that was changed and
    // selects it.
    void verifyButton()
    {
        auto *verify = m_page->findChild<QToolButton *>(QStringLiteral("AuditVerifyButton"));
        verify->click();
        QList<MessageBox::Shown> shown = MessageBox::takeShown();
        QCOMPARE(shown.size(), 1);
        QCOMPARE(shown.first().kind, MessageBox::Information);
        QVERIFY(shown.first().text.contains(QStringLiteral("проверено событий: 3")));

        const QSqlDatabase db = QSqlDatabase::database(QLatin1String(Audit::kConnectionName), false);
        // The trigger is dropped first, because otherwise it would refuse the update; changing seq
        // 2 must then make verification fail.
        Db::run(db, QStringLiteral("DROP TRIGGER auditEventNoUpdate"));
        Db::run(db, QStringLiteral("UPDATE auditEvent SET details = '{}' WHERE seq = 2"));
        verify->click();
        shown = MessageBox::takeShown();
        QCOMPARE(shown.size(), 1);
        QCOMPARE(shown.first().kind, MessageBox::Error);
        QVERIFY2(shown.first().text.contains(QStringLiteral("№ 2")), qPrintable(shown.first().text));
        // Newest first, seq 3 is row 0 and seq 2 is row 1, so the grid must select row 1.
        QCOMPARE(m_page->grid()->currentIndex().row(), 1);
    }

    // The shown events go to a workbook, and saving it is itself recorded.
    void saveToWorkbook()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("trail.xlsx"));
        // This answers the save dialog in advance, so clicking the button writes to `path` without
        // a prompt.
        FileDialog::setNextFileName(path);
        m_page->findChild<QToolButton *>(QStringLiteral("AuditSaveToExcelButton"))->click();
        QCOMPARE(MessageBox::takeShown().size(), 0);
        const SheetData sheet = SheetReader::readUsedRange(path);
        QCOMPARE(sheet.text(1, 1), QStringLiteral("Журнал действий"));
        QCOMPARE(sheet.text(4, 6), QStringLiteral("Событие"));
        // The sheet has 4 rows of title and header (the header row is row 4, "Событие" in column
        // 6) and then the 3 events.
        QCOMPARE(sheet.rowCount(), 4 + 3);
        QCOMPARE(m_page->model()->rowCount(), 4);
        // The export is recorded as a fourth event, which becomes the newest and appears first.
        QCOMPARE(m_page->model()->events().first().kind, AuditKind::ReportExported);
    }
};

QTEST_MAIN(TestAuditPage)
#include "tst_AuditPage.moc"
