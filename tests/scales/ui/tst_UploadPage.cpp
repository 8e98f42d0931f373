// "Загрузить в весы" on the scales page, driven beside the goods page over a stand-in for the
// window against simulated scales on loopback: the two messages, the controls during and after
// the upload, the goods order the window hands over, an upload that stops because its payload
// cannot be written, the catalogue chosen in the mode with every catalogue, and a button that in
// no mode is enabled without acting.
#include "FakePageHost.h"
#include "SimScale.h"
#include "TestSupport.h"

#include "base/AppContext.h"
#include "base/ui/MessageBox.h"
#include "catalogue/CatalogueNotifier.h"
#include "catalogue/ui/CataloguePages.h"
#include "db/Database.h"
#include "scales/ScalesRegister.h"
#include "scales/ui/ScalesPage.h"
#include "scales/ScalesRegisterNotifier.h"
#include "scales/ui/ScalesTableModel.h"
#include "scales/ui/UploadChoiceDialog.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>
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

    // Every catalogue has something to send: two goods, two tasks, one operator.
    void fillCatalogues()
    {
        exec("INSERT INTO packTable (isDefault, code, name, nameLowerCase, minGr, maxGr, tareGr) VALUES "
             "(0, '1', 'Яблоко', 'яблоко', '1', '2', '0'), (0, '2', 'Апельсин', 'апельсин', '1', '2', '0')");
        exec("INSERT INTO taskTable (number, quantity, packCode, packName, minGr, maxGr, tareGr) VALUES "
             "('701', 20, '1', 'Яблоко', '1', '2', '0'), ('702', 30, '2', 'Апельсин', '1', '2', '0')");
        exec("INSERT INTO operatorTable (code, name, pin) VALUES ('9', 'Иванов', '1234')");
        m_goods->catalogueReplaced();
        CatalogueNotifier::goodsChanged();
        CatalogueNotifier::tasksChanged();
    }

    // The next upload choice is answered by `answer` once its dialog is up; returns a flag that
    // tells whether it was asked.
    std::shared_ptr<bool> answerUploadChoice(std::function<void(UploadChoiceDialog *)> answer)
    {
        auto asked = std::make_shared<bool>(false);
        QTimer::singleShot(0, this, [asked, answer] {
            auto *dialog = qobject_cast<UploadChoiceDialog *>(QApplication::activeModalWidget());
            if (!dialog)
                return;
            *asked = true;
            answer(dialog);
        });
        return asked;
    }
    static void confirm(UploadChoiceDialog *dialog)
    {
        dialog->findChild<QPushButton *>("UploadChoiceOkButton")->click();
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

    // In the mode with every catalogue the button asks which one to send and sends it as the
    // catalogue's own mode does: the same requests, files and register columns.
    void fullStackAsksWhichCatalogue_data()
    {
        QTest::addColumn<QString>("choice");
        QTest::addColumn<QString>("request");
        QTest::addColumn<QString>("file");
        QTest::addColumn<QByteArray>("sent");
        QTest::addColumn<QByteArray>("notSent");
        QTest::newRow("goods") << "goods"
                               << "POST /set_packTable"
                               << "packTable1.json" << QByteArray("Апельсин") << QByteArray("701");
        QTest::newRow("one task for all") << "task"
                                          << "POST /set_taskTable"
                                          << "onetask.json" << QByteArray("702") << QByteArray("701");
        QTest::newRow("operators") << "operators"
                                   << "POST /set_operatorTable"
                                   << "operatorTable.json" << QByteArray("Иванов") << QByteArray("Яблоко");
        QTest::newRow("cancelled") << "cancel" << QString() << QString() << QByteArray() << QByteArray();
    }
    void fullStackAsksWhichCatalogue()
    {
        QFETCH(QString, choice);
        QFETCH(QString, request);
        QFETCH(QString, file);
        QFETCH(QByteArray, sent);
        QFETCH(QByteArray, notSent);
        openWindow("-0");
        fillCatalogues();
        SimScale sim({"--no-udp", "--code", "5"});
        QVERIFY2(sim.start(), qPrintable(sim.errorText()));
        addScaleRow(sim.connection(), 1, "<Все>");
        QTRY_VERIFY(uploadButton()->isEnabled());

        const auto asked = answerUploadChoice([choice](UploadChoiceDialog *dialog) {
            QCOMPARE(dialog->windowTitle(), QString("Загрузка в весы"));
            QVERIFY(dialog->goodsChoice()->isChecked());
            QVERIFY(dialog->taskChoice()->isEnabled());
            if (choice == "cancel")
                return dialog->reject();
            if (choice == "task") {
                dialog->taskChoice()->setChecked(true);
                dialog->taskBox()->setCurrentIndex(dialog->taskBox()->findText("[702, 30 уп.] Апельсин"));
            } else if (choice == "operators") {
                dialog->operatorsChoice()->setChecked(true);
            }
            confirm(dialog);
        });
        QTest::mouseClick(uploadButton(), Qt::LeftButton);
        QVERIFY(*asked);
        QVERIFY(MessageBox::takeShown().isEmpty());
        QVERIFY(uploadButton()->isEnabled());
        QVERIFY(operationLabel()->isHidden());

        const QString requests = sim.requestLog().join('\n');
        if (choice == "cancel") {
            QVERIFY2(!requests.contains("clear_") && !requests.contains("POST"), qPrintable(requests));
            QVERIFY(sim.postedFiles().isEmpty());
            return;
        }
        QVERIFY2(requests.contains(request), qPrintable(requests));
        const QList<QPair<QString, QByteArray>> posted = sim.postedFiles();
        QCOMPARE(posted.size(), 1);
        QCOMPARE(posted[0].first, file);
        QVERIFY(posted[0].second.contains(sent));
        QVERIFY(!posted[0].second.contains(notSent));
        QCOMPARE(isOnline(sim.connection()), QString("В сети"));
        QTRY_VERIFY(!m_page->scalesModel()->textAt(0, "lastDate").isEmpty());
        // The scale keeps its goods choice whatever was sent.
        QCOMPARE(m_page->scalesModel()->textAt(0, "activeGoods"), QString("<Все>"));
    }

    // In every mode the button either acts (a request reaches the scale) or is disabled and its
    // tooltip says why.
    void uploadButtonActsOrSaysWhy_data()
    {
        QTest::addColumn<QString>("mode");
        QTest::addColumn<bool>("withTasks");
        QTest::addColumn<QString>("reason"); // empty: the button acts
        const QString nothing = "В этом режиме в весы нечего загружать.";
        QTest::newRow("-0") << "-0" << true << QString();
        QTest::newRow("-1") << "-1" << true << QString();
        QTest::newRow("-2") << "-2" << true << nothing;
        QTest::newRow("-3") << "-3" << true << nothing;
        QTest::newRow("-4") << "-4" << true << QString();
        QTest::newRow("-4 without tasks")
            << "-4" << false << "Список заданий пуст. Добавьте задание на странице «Задания».";
        QTest::newRow("-5") << "-5" << true << nothing;
        QTest::newRow("-6") << "-6" << true << QString();
    }
    void uploadButtonActsOrSaysWhy()
    {
        QFETCH(QString, mode);
        QFETCH(bool, withTasks);
        QFETCH(QString, reason);
        openWindow(mode);
        SimScale sim({"--no-udp", "--code", "5"});
        QVERIFY2(sim.start(), qPrintable(sim.errorText()));
        addScaleRow(sim.connection(), 1, mode == "-4" ? "[701, 20 уп.] Яблоко" : "<Все>");
        if (withTasks)
            fillCatalogues();
        m_page->refreshUploadButton();

        if (!reason.isEmpty()) {
            QVERIFY(!uploadButton()->isEnabled());
            QCOMPARE(uploadButton()->toolTip(), reason);
            return;
        }
        QVERIFY(uploadButton()->isEnabled());
        QVERIFY(!uploadButton()->toolTip().isEmpty());
        const auto asked = answerUploadChoice([](UploadChoiceDialog *dialog) { confirm(dialog); });
        QTest::mouseClick(uploadButton(), Qt::LeftButton);
        QCOMPARE(*asked, mode == "-0");
        QVERIFY(MessageBox::takeShown().isEmpty());
        QVERIFY2(sim.requestLog().join('\n').contains("DELETE /clear_"), qPrintable(sim.requestLog().join('\n')));
    }

    void emptyRegisterDisablesWithReason()
    {
        openWindow("-0");
        QVERIFY(!uploadButton()->isEnabled());
        QCOMPARE(uploadButton()->toolTip(), QString("Список весов пуст. Добавьте весы кнопками «Добавить» или «Найти»."));
    }
};

QTEST_MAIN(TestUploadPage)
#include "tst_UploadPage.moc"
