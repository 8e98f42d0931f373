// The About box: what it tells, and that every help button of the window opens it while its own
// click still opens the help document.
#include "TestSupport.h"

#include "base/AppContext.h"
#include "base/BuildInfo.h"
#include "base/Version.h"
#include "base/ui/MessageBox.h"
#include "shell/AboutDialog.h"
#include "shell/MainForm.h"

#include <QLabel>
#include <QMenu>
#include <QPointer>
#include <QSignalSpy>
#include <QTableWidget>
#include <QTest>
#include <QToolButton>

namespace {
AboutDialog *openAboutDialog(QWidget *window)
{
    const QList<AboutDialog *> dialogs = window->findChildren<AboutDialog *>();
    return dialogs.isEmpty() ? nullptr : dialogs.last();
}
} // namespace

class TestAbout : public QObject
{
    Q_OBJECT
private slots:
    void tellsVersionDateAndLibraryLicences();
    void helpButtonKeepsItsClickAndOffersAbout();
    void everyHelpButtonOfTheWindowOffersAbout_data();
    void everyHelpButtonOfTheWindowOffersAbout();
};

void TestAbout::tellsVersionDateAndLibraryLicences()
{
    AboutDialog dialog;
    const QString title = dialog.findChild<QLabel *>("AboutTitleLabel")->text();
    QVERIFY(title.contains(GetVersionText()));
    QVERIFY(title.contains(buildDateText()));
    QVERIFY(title.contains("MIT"));
    QVERIFY(QDate::fromString(buildDateText(), Qt::ISODate).isValid());

    const auto *grid = dialog.findChild<QTableWidget *>("AboutLibrariesGrid");
    QVERIFY(grid);
    QMap<QString, QString> licences;
    for (int row = 0; row < grid->rowCount(); ++row) {
        licences.insert(grid->item(row, 0)->text(), grid->item(row, 2)->text());
        QVERIFY2(!grid->item(row, 1)->text().isEmpty(), qPrintable(grid->item(row, 0)->text()));
    }
    const QList<QPair<QString, QString>> expected{{"Qt", "LGPL-3.0"},         {"SQLite", "public domain"},
                                                  {"simdjson", "Apache-2.0"}, {"libxlsxwriter", "BSD-2-Clause"},
                                                  {"libzip", "BSD-3-Clause"}, {"FreeXL", "MPL-1.1"},
                                                  {"cpp-httplib", "MIT"}};
    QCOMPARE(licences.size(), expected.size());
    for (const auto &[name, licence] : expected)
        QVERIFY2(licences.value(name).contains(licence), qPrintable(name + ": " + licences.value(name)));
    QVERIFY(licences.value("FreeXL").contains("GPL-2.0+") && licences.value("FreeXL").contains("LGPL-2.1+"));
}

void TestAbout::helpButtonKeepsItsClickAndOffersAbout()
{
    QWidget window;
    auto *button = new QToolButton(&window);
    button->resize(73, 76);
    AboutDialog::addToHelpButton(button);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));

    QSignalSpy clicked(button, &QToolButton::clicked);
    QTest::mouseClick(button, Qt::LeftButton, {}, QPoint(10, button->height() / 2));
    QCOMPARE(clicked.size(), 1);
    QVERIFY(!openAboutDialog(&window));

    auto *about = button->menu()->findChild<QAction *>("AboutAction");
    QVERIFY(about);
    about->trigger();
    QPointer<AboutDialog> dialog = openAboutDialog(&window);
    QVERIFY(dialog);
    QTRY_VERIFY(dialog->isVisible());
    QVERIFY(dialog->isModal());
    dialog->reject();
    QTRY_VERIFY(dialog.isNull()); // deleted on close
    QCOMPARE(clicked.size(), 1);
}

void TestAbout::everyHelpButtonOfTheWindowOffersAbout_data()
{
    QTest::addColumn<QString>("button");
    QTest::newRow("main help panel") << "HelpButton";
    QTest::newRow("reports page") << "RzToolButton4";
    QTest::newRow("express page") << "RzToolButton5";
    QTest::newRow("status page") << "ScalesStatusHelpButton";
}

void TestAbout::everyHelpButtonOfTheWindowOffersAbout()
{
    QFETCH(QString, button);
    TempAppData appData;
    MessageBox::setTestMode(true);
    {
        TMainForm w({"vesotrek", "-0"});
        QCOMPARE(w.runStartup(), TMainForm::StartupResult::Ready);
        auto *help = w.findChild<QToolButton *>(button);
        QVERIFY(help);
        QVERIFY(help->menu());
        auto *about = help->menu()->findChild<QAction *>("AboutAction");
        QVERIFY(about);
        about->trigger();
        QVERIFY(openAboutDialog(&w));
        QCOMPARE(openAboutDialog(&w)->parentWidget(), &w);
    }
    QCOMPARE(MessageBox::pendingAnswers(), 0);
    MessageBox::takeShown();
    appContext().startupDone = false;
}

QTEST_MAIN(TestAbout)
#include "tst_about.moc"
