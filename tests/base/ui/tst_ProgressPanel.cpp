// The progress panel's "Прервать": offered on request, the one control a long wait still lets
// the user click (every other click is dropped while the wait holds the window's input back),
// and cleared for the next operation.
#include "base/InputBlocker.h"
#include "base/ui/ProgressPanel.h"

#include <QPushButton>
#include <QTest>
#include <QVBoxLayout>

class TestProgressPanel : public QObject
{
    Q_OBJECT
private slots:
    void cancelGetsThroughWhileInputIsHeldBack()
    {
        QWidget window;
        window.resize(800, 600);
        auto *layout = new QVBoxLayout(&window);
        auto *anchor = new QWidget(&window);
        auto *other = new QPushButton(QStringLiteral("Другое"), &window);
        layout->addWidget(anchor, 1);
        layout->addWidget(other);
        ProgressPanel panel(anchor, &window);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        int otherClicks = 0;
        connect(other, &QPushButton::clicked, this, [&] { ++otherClicks; });

        panel.showProgress(3, QStringLiteral("Выгрузка данных..."), false);
        auto *cancel = panel.findChild<QPushButton *>(QStringLiteral("ProgressCancelButton"));
        QVERIFY(cancel);
        QVERIFY(!cancel->isVisible());
        panel.offerCancel();
        QVERIFY(cancel->isVisible());
        QVERIFY(!panel.cancelRequested());

        {
            InputBlocker blocker;
            QTest::mouseClick(other, Qt::LeftButton);
            QCOMPARE(otherClicks, 0);
            QTest::mouseClick(cancel, Qt::LeftButton);
            QVERIFY(panel.cancelRequested());
        }
        QTest::mouseClick(other, Qt::LeftButton);
        QCOMPARE(otherClicks, 1);

        // The next operation starts without the request and without the button.
        panel.showProgress(1, QStringLiteral("Обработка данных..."), true);
        QVERIFY(!panel.cancelRequested());
        QVERIFY(!cancel->isVisible());
    }
};

QTEST_MAIN(TestProgressPanel)
#include "tst_ProgressPanel.moc"
