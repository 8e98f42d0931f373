// "Загрузить в весы" on the scales page, driven beside the goods page over a stand-in for the
// window against simulated scales on loopback: the two messages, the controls during and after
// the upload, the goods order the window hands over and an upload that stops because its payload
// cannot be written.
#include "FakePageHost.h"
#include "SimScale.h"
#include "TestSupport.h"

#include "base/AppContext.h"
#include "base/ui/MessageBox.h"
#include "catalogue/ui/CataloguePages.h"
#include "db/Database.h"
#include "scales/ScalesRegister.h"
#include "scales/ui/ScalesPage.h"
#include "scales/ScalesRegisterNotifier.h"
#include "scales/ui/ScalesTableModel.h"

#include <QDir>
#include <QLabel>
#include <QSqlQuery>
#include <QTableView>
#include <QTest>
#include <QToolButton>

class TestUploadPage : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<TempAppData> m_tmp;
    std::unique_ptr<PageTestDatabase> m_db;
    std::unique_ptr<FakePageHost> m_host;
    ScalesPage *m_page = nullptr;
    CataloguePage *m_goods = nullptr;

    // The scales page is the one shown first: no scale is registered yet.
    void openWindow(const QString &mode)
    {
        m_tmp = std::make_unique<TempAppData>();
        const WorkMode workMode = workModeFromArguments({QStringLiteral("vesotrek"), mode});
        m_db = std::make_unique<PageTestDatabase>(workMode);
        m_host = std::make_unique<FakePageHost>();
        m_page = m_host->addPage(new ScalesPage(m_host.get()));
        m_goods = m_host->addPage(makeGoodsPage(m_host.get()));
        for (Page *page : {static_cast<Page *>(m_page), static_cast<Page *>(m_goods)})
            page->startup();
        for (Page *page : {static_cast<Page *>(m_page), static_cast<Page *>(m_goods)})
            page->applyWorkMode(workMode);
        m_page->pageEntered();
        appContext().startupDone = true;
        m_host->window()->show();
    }
    QToolButton *uploadButton() { return m_host->window()->findChild<QToolButton *>("SaveToScalesButton"); }
    QLabel *operationLabel() { return m_host->window()->findChild<QLabel *>("OperationLabel"); }

    void exec(const QString &statement, const QVariantList &bound = {})
    {
        QSqlQuery q(Db::mainConnection());
        QVERIFY2(q.prepare(statement), qPrintable(statement));
        for (const QVariant &v : bound)
            q.addBindValue(v);
        QVERIFY2(q.exec(), qPrintable(statement));
    }
    void addScaleRow(const QString &connection, int used, const QString &activeGoods)
    {
        const qint64 id = ScalesRegister::save(Db::mainConnection(), 0, ConnectionAddress(connection),
                                               ConnectionPort(connection), "Весы", activeGoods);
        exec("UPDATE scales SET used = ?, scalesCode = '-' WHERE id = ?", {used, id});
        ScalesRegisterNotifier::registerChanged();
        QTRY_VERIFY(m_page->scalesModel()->rowCount() > 0);
    }
    QString isOnline(const QString &connection)
    {
        QSqlQuery q(Db::mainConnection());
        q.prepare("SELECT isOnline FROM scales WHERE connection = ?");
        q.addBindValue(connection);
        return q.exec() && q.next() ? q.value(0).toString() : "<no row>";
    }

private slots:
    void init() { MessageBox::takeShown(); }
    void cleanup()
    {
        QCOMPARE(MessageBox::pendingAnswers(), 0);
        m_host.reset();
        m_db.reset();
        m_tmp.reset();
    }

    void noScalesAndNoneTicked()
    {
        openWindow("-1");
        m_host->enterPage(m_goods);
        MessageBox::setNextAnswer(MessageBox::Ok);
        m_page->SaveToScalesButtonClick();
        QList<MessageBox::Shown> shown = MessageBox::takeShown();
        QCOMPARE(shown.size(), 1);
        QCOMPARE(shown[0].kind, MessageBox::Error);
        QCOMPARE(shown[0].caption, QString("Ошибка выгрузки в весы"));
        QCOMPARE(shown[0].text, QString("Список весов пуст. Добавьте весы в список для загрузки и выгрузки данных."));
        QCOMPARE(m_host->shownPage, static_cast<Page *>(m_page));

        addScaleRow(SimScale::unusedAddress() + ":5001", 0, "<Все>");
        QTRY_VERIFY(uploadButton()->isEnabled());
        MessageBox::setNextAnswer(MessageBox::Ok);
        QTest::mouseClick(uploadButton(), Qt::LeftButton);
        shown = MessageBox::takeShown();
        QCOMPARE(shown.size(), 1);
        QCOMPARE(shown[0].kind, MessageBox::Error);
        QCOMPARE(shown[0].caption, QString("Ошибка"));
        QCOMPARE(shown[0].text, QString("Ни одни весы не выбраны. Выберите весы и повторите попытку."));
        QVERIFY(!QFile::exists(appContext().dataFolder + "packTable1.json"));
    }

    // The goods go in the order the goods page shows them; afterwards the button is back, the
    // label hidden and the grid shows the result.
    void uploadFollowsGoodsPageOrder()
    {
        openWindow("-1");
        exec("INSERT INTO packTable (isDefault, code, name, nameLowerCase, minGr, maxGr, tareGr) VALUES "
             "(0, '1', 'Яблоко', 'яблоко', '1', '2', '0'), (0, '2', 'Апельсин', 'апельсин', '1', '2', '0')");
        m_goods->catalogueReplaced();
        m_goods->GridTitleBtnClick(2); // the name column
        // The goods page hands its order to the upload.
        QCOMPARE(m_goods->view().sort, CatalogueSort::Name);
        SimScale sim({"--no-udp", "--code", "5"});
        QVERIFY2(sim.start(), qPrintable(sim.errorText()));
        addScaleRow(sim.connection(), 1, "<Все>");
        m_host->enterPage(m_page);
        QTRY_VERIFY(uploadButton()->isEnabled());

        QTest::mouseClick(uploadButton(), Qt::LeftButton);
        QVERIFY(MessageBox::takeShown().isEmpty());
        // Every page's pending edits were saved before the payload was written.
        QCOMPARE(m_host->commitRequests, 1);
        QVERIFY(uploadButton()->isEnabled());
        QVERIFY(operationLabel()->isHidden());
        const QList<QPair<QString, QByteArray>> posted = sim.postedFiles();
        QCOMPARE(posted.size(), 1);
        QCOMPARE(posted[0].first, QString("packTable1.json"));
        const QByteArray bytes = posted[0].second;
        QVERIFY(bytes.indexOf("Апельсин") >= 0);
        QVERIFY(bytes.indexOf("Апельсин") < bytes.indexOf("Яблоко"));
        QCOMPARE(isOnline(sim.connection()), QString("В сети"));
        QTRY_COMPARE(m_page->scalesModel()->textAt(0, "isOnline"), QString("В сети"));
    }

    // A payload that cannot be written: the error is shown, nothing is sent, the controls return.
    void unwritablePayloadShowsError()
    {
        openWindow("-1");
        exec("INSERT INTO packTable (isDefault, code, name, minGr, maxGr, tareGr) VALUES (0, '1', 'Сыр', '1', '2', '0')");
        m_goods->catalogueReplaced();
        // A folder where the file would go cannot be replaced by it.
        QVERIFY(QDir().mkpath(appContext().dataFolder + "packTable1.json"));
        SimScale sim({"--no-udp", "--code", "5"});
        QVERIFY2(sim.start(), qPrintable(sim.errorText()));
        addScaleRow(sim.connection(), 1, "<Все>");
        QTRY_VERIFY(uploadButton()->isEnabled());

        MessageBox::setNextAnswer(MessageBox::Ok);
        QTest::mouseClick(uploadButton(), Qt::LeftButton);
        const QList<MessageBox::Shown> shown = MessageBox::takeShown();
        QCOMPARE(shown.size(), 1);
        QCOMPARE(shown[0].kind, MessageBox::Error);
        QVERIFY2(shown[0].text.contains("packTable1.json"), qPrintable(shown[0].text));
        QVERIFY(uploadButton()->isEnabled());
        QVERIFY(operationLabel()->isHidden());
        QVERIFY(!sim.requestLog().join('\n').contains("clear_packTable"));
    }
};

QTEST_MAIN(TestUploadPage)
#include "tst_UploadPage.moc"
