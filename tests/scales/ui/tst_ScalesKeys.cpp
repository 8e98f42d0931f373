// The scales page from the keyboard: Enter on a register row opens the scales editor as a double
// click does, Enter saves and Escape cancels in the editor, Delete asks the delete button's own
// question, and the tool bar's mnemonics press their buttons without clashing.
#include "FakePageHost.h"
#include "SimScale.h"
#include "TestSupport.h"
#include "TypeText.h"

#include "base/ui/MessageBox.h"
#include "base/ui/Mnemonic.h"
#include "db/Database.h"
#include "scales/ScalesRegister.h"
#include "scales/ui/ScalesEditPanel.h"
#include "scales/ui/ScalesPage.h"
#include "scales/ScalesRegisterNotifier.h"
#include "scales/ui/ScalesTableModel.h"

#include <QApplication>
#include <QKeySequence>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableView>
#include <QTest>
#include <QToolButton>

class TestScalesKeys : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<PageOnHost<ScalesPage>> m_window;
    FakePageHost *m_host = nullptr;
    ScalesPage *m_page = nullptr;

    void openWindow()
    {
        m_window = std::make_unique<PageOnHost<ScalesPage>>(WorkMode::UploadGoods);
        m_host = &m_window->host();
        m_page = m_window->page();
        m_page->setProbeTimeouts({1000, 1000});
    }

    template <typename T>
    T *child(const QString &name)
    {
        return m_window->child<T>(name);
    }

    QTableView *grid() { return child<QTableView>("ScalesGrid"); }
    ScalesEditPanel *editor() { return m_page->editPanel(); }
    QLineEdit *edit(const char *name) { return editor()->findChild<QLineEdit *>(name); }

    void addRow(const QString &connection, const QString &name)
    {
        ScalesRegister::save(Db::mainConnection(), 0, ConnectionAddress(connection), ConnectionPort(connection), name,
                             {});
        const int before = m_page->scalesModel()->rowCount();
        ScalesRegisterNotifier::registerChanged();
        QVERIFY(QTest::qWaitFor([&] { return m_page->scalesModel()->rowCount() == before + 1; }));
    }

    void clickRow(int row, Qt::KeyboardModifiers modifiers = {})
    {
        const QModelIndex index = m_page->scalesModel()->index(row, m_page->scalesModel()->fieldColumn("name"));
        QTest::mouseClick(grid()->viewport(), Qt::LeftButton, modifiers, grid()->visualRect(index).center());
    }

    QStringList names()
    {
        QStringList out;
        for (int row = 0; row < m_page->scalesModel()->rowCount(); ++row)
            out << m_page->scalesModel()->textAt(row, QStringLiteral("name"));
        return out;
    }

private slots:
    void init() { MessageBox::takeShown(); }
    void cleanup()
    {
        QCOMPARE(MessageBox::pendingAnswers(), 0);
        m_page = nullptr;
        m_host = nullptr;
        m_window.reset();
    }

    void enterOpensSavesEscapeCancels_data();
    void enterOpensSavesEscapeCancels();
    void deleteKeyAsksTheButtonsQuestion();
    void mnemonicsDoNotClash();
};

void TestScalesKeys::enterOpensSavesEscapeCancels_data()
{
    QTest::addColumn<int>("key");
    QTest::addColumn<bool>("saved");
    QTest::newRow("Enter saves") << int(Qt::Key_Return) << true;
    QTest::newRow("keypad Enter saves") << int(Qt::Key_Enter) << true;
    QTest::newRow("Escape cancels") << int(Qt::Key_Escape) << false;
}

// Before: Enter on a register row did nothing, and Enter or Escape left the editor open.
void TestScalesKeys::enterOpensSavesEscapeCancels()
{
    QFETCH(int, key);
    QFETCH(bool, saved);
    openWindow();
    // Two addresses nothing answers on: an address may be registered once.
    const QString refused = SimScale::unusedAddress();
    addRow(refused + ":5001", "Первые");
    addRow(SimScale::unusedAddress() + ":5002", "Вторые");

    clickRow(1);
    QVERIFY(grid()->hasFocus());
    QTest::keyClick(grid(), Qt::Key_Return);
    QVERIFY(editor()->isVisible());
    QCOMPARE(editor()->findChild<QLabel *>("ScalesEditHeaderPanel")->text(), QStringLiteral("Изменить весы"));
    QCOMPARE(edit("ScalesIpPortEdit")->text(), QStringLiteral("5002"));
    QVERIFY(!child<QToolButton>("AddScalesButton")->isEnabled());

    typeText(edit("ScalesNameEdit"), "Новые");
    QTest::keyClick(edit("ScalesNameEdit"), Qt::Key(key), key == Qt::Key_Enter ? Qt::KeypadModifier : Qt::NoModifier);
    QTRY_VERIFY(!editor()->isVisible()); // a save first asks the scale (refused at once on loopback)
    QVERIFY(MessageBox::takeShown().isEmpty());
    QCOMPARE(names(), (QStringList{"Первые", saved ? "Новые" : "Вторые"}));
    QVERIFY(child<QToolButton>("AddScalesButton")->isEnabled());

    // A problem in the input: Enter shows it and the editor stays open with what was typed.
    clickRow(0);
    QTest::keyClick(grid(), Qt::Key_Return);
    QVERIFY(editor()->isVisible());
    typeText(edit("ScalesIpPortEdit"), "65536");
    MessageBox::setNextAnswer(MessageBox::Ok);
    QTest::keyClick(edit("ScalesIpPortEdit"), Qt::Key_Return);
    const auto shown = MessageBox::takeShown();
    QCOMPARE(shown.size(), 1);
    QCOMPARE(shown[0].caption, QStringLiteral("Ошибка ввода данных"));
    QVERIFY(editor()->isVisible());
    QCOMPARE(edit("ScalesIpPortEdit")->text(), QStringLiteral("65536"));
    // On a focused "Отменить", Enter is "Отменить".
    auto *cancel = editor()->findChild<QPushButton *>("CancelScalesButton");
    cancel->setFocus();
    QTest::keyClick(cancel, Qt::Key_Return);
    QVERIFY(!editor()->isVisible());
    QCOMPARE(ScalesRegister::rows(Db::mainConnection()).value(0).connection, refused + ":5001");
}

// Delete on the register grid asks exactly what "Удалить" asks, for one row and for several,
// and deletes only on "Да".
void TestScalesKeys::deleteKeyAsksTheButtonsQuestion()
{
    openWindow();
    const QString refused = SimScale::unusedAddress();
    addRow(refused + ":1", "a");
    addRow(refused + ":2", "b");
    addRow(refused + ":3", "c");

    const auto askedBy = [&](const std::function<void()> &press) {
        MessageBox::setNextAnswer(MessageBox::No);
        press();
        const QList<MessageBox::Shown> shown = MessageBox::takeShown();
        return shown.size() == 1 ? shown[0] : MessageBox::Shown{MessageBox::Error, QString(), QString()};
    };
    for (const QList<int> &rows : {QList<int>{1}, QList<int>{0, 2}}) {
        clickRow(rows[0]);
        for (int row : rows.mid(1))
            clickRow(row, Qt::ControlModifier);
        const MessageBox::Shown byButton =
            askedBy([&] { QTest::mouseClick(child<QToolButton>("DeleteScalesButton"), Qt::LeftButton); });
        QCOMPARE(byButton.kind, MessageBox::Question);
        // The page goes back to its first row after the question: the same rows again.
        clickRow(rows[0]);
        for (int row : rows.mid(1))
            clickRow(row, Qt::ControlModifier);
        const MessageBox::Shown byKey = askedBy([&] { QTest::keyClick(grid(), Qt::Key_Delete); });
        QCOMPARE(byKey.kind, MessageBox::Question);
        QCOMPARE(byKey.caption, byButton.caption);
        QCOMPARE(byKey.text, byButton.text);
        QCOMPARE(names(), (QStringList{"a", "b", "c"}));
    }
    clickRow(1);
    MessageBox::setNextAnswer(MessageBox::Yes);
    QTest::keyClick(grid(), Qt::Key_Delete);
    QCOMPARE(MessageBox::takeShown().value(0).text, "Удалить весы?\n\nПодключение: " + refused + ":2\nНаименование: b");
    QCOMPARE(names(), (QStringList{"a", "c"}));
}

// No two buttons of the page share a mnemonic; Alt+Д opens the editor to add; the captions and
// the names for screen readers read as before.
void TestScalesKeys::mnemonicsDoNotClash()
{
    openWindow();
    m_host->window()->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(m_host->window()));
    QHash<QKeySequence, QString> seen;
    for (QAbstractButton *button : m_page->findChildren<QAbstractButton *>()) {
        const QKeySequence mnemonic = QKeySequence::mnemonic(button->text());
        if (mnemonic.isEmpty())
            continue;
        QVERIFY2(!seen.contains(mnemonic), qPrintable(seen.value(mnemonic) + " / " + button->objectName()));
        seen.insert(mnemonic, button->objectName());
    }
    QCOMPARE(seen.size(), 5); // Удалить, Добавить, Обновить, Найти, Загрузить в весы
    auto *upload = child<QToolButton>("SaveToScalesButton");
    QCOMPARE(plainCaption(upload), QStringLiteral("Загрузить в весы"));
    QCOMPARE(upload->accessibleName(), QStringLiteral("Загрузить в весы"));

    grid()->setFocus();
    QTest::sendKeyEvent(QTest::Click, QApplication::focusWidget(), Qt::Key(QChar(u'Д').unicode()), QStringLiteral("д"),
                        Qt::AltModifier);
    QTRY_VERIFY(editor()->isVisible());
    QCOMPARE(editor()->findChild<QLabel *>("ScalesEditHeaderPanel")->text(), QStringLiteral("Добавить весы"));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    QVERIFY(!editor()->isVisible());
}

QTEST_MAIN(TestScalesKeys)
#include "tst_ScalesKeys.moc"
