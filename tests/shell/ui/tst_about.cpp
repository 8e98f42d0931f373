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
// Returns the AboutDialog child of the window, or null when none exists. The tests use it to show
// that a plain click opened nothing and to find the dialog that the menu action created. If
// several exist, the last one found is taken.
AboutDialog *openAboutDialog(QWidget *window)
{
    const QList<AboutDialog *> dialogs = window->findChildren<AboutDialog *>();
    return dialogs.isEmpty() ? nullptr : dialogs.last();
}
} // namespace

// Qt Test runs each private slot as a test. A slot ending in _data supplies the rows for the slot
// of the same name without that suffix.
class TestAbout : public QObject
{
    Q_OBJECT
private slots:
    void tellsVersionDateAndLibraryLicences();
    void helpButtonKeepsItsClickAndOffersAbout();
    void everyHelpButtonOfTheWindowOffersAbout_data();
    void everyHelpButtonOfTheWindowOffersAbout();
};

// Each library with the licence its Debian package states, and what linking Qt Charts (GPL-3+)
// makes of the program: its own source stays MIT, the binary as distributed is GPL-3.
void TestAbout::tellsVersionDateAndLibraryLicences()
{
    AboutDialog dialog;
    const QString title = dialog.findChild<QLabel *>("AboutTitleLabel")->text();
    QVERIFY(title.contains(GetVersionText()));
    QVERIFY(title.contains(buildDateText()));
    QVERIFY(title.contains("Лицензия исходного кода: MIT"));
    QVERIFY(title.contains("Лицензия программы в сборке: GPL-3"));
    // The build date must be in ISO form, so a build that formats it any other way fails here as
    // well as above.
    QVERIFY(QDate::fromString(buildDateText(), Qt::ISODate).isValid());
    const QString combination = dialog.findChild<QLabel *>("AboutLicenceLabel")->text();
    QVERIFY(combination.contains("Qt Charts") && combination.contains("GPL-3+") && combination.contains("MIT"));

    const auto *grid = dialog.findChild<QTableWidget *>("AboutLibrariesGrid");
    QVERIFY(grid);
    QMap<QString, QString> licences, packages;
    for (int row = 0; row < grid->rowCount(); ++row) {
        // Column 0 may hold a name followed by " (…)". Taking the text before the first " (" turns
        // "Qt Charts (x)" into "Qt Charts", which keys both maps. Column 1 must not be empty;
        // columns 2 and 3 hold the licence and the package.
        const QString name = grid->item(row, 0)->text().section(" (", 0, 0);
        licences.insert(name, grid->item(row, 2)->text());
        packages.insert(name, grid->item(row, 3)->text());
        QVERIFY2(!grid->item(row, 1)->text().isEmpty(), qPrintable(name));
    }
    const QList<QPair<QString, QString>>
        expected{{"Qt", "LGPL-3 или GPL-2"}, {"Qt Charts", "GPL-3+"},    {"SQLite", "public domain"},
                 {"OpenSSL", "Apache-2.0"},  {"simdjson", "Apache-2.0"}, {"libxlsxwriter", "BSD-2-Clause"},
                 {"minizip", "Zlib"},        {"libzip", "BSD-3-Clause"}, {"zlib", "Zlib"},
                 {"bzip2", "BSD"},           {"FreeXL", "MPL-1.1"},      {"cpp-httplib", "Expat"}};
    // Equal counts mean the grid lists no extra library. Two rows with the same name would
    // collapse into one key, and the counts would then differ.
    QCOMPARE(licences.size(), expected.size());
    for (const auto &[name, licence] : expected)
        QVERIFY2(licences.value(name).contains(licence), qPrintable(name + ": " + licences.value(name)));
    QVERIFY(licences.value("FreeXL").contains("GPL-2+") && licences.value("FreeXL").contains("LGPL-2.1+"));
    QCOMPARE(packages.value("Qt Charts"), QString("libqt6charts6"));
    QCOMPARE(packages.value("OpenSSL"), QString("libssl3"));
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
    // The click lands at x 10, halfway down the button. It must still emit clicked once and open
    // no dialog.
    QTest::mouseClick(button, Qt::LeftButton, {}, QPoint(10, button->height() / 2));
    QCOMPARE(clicked.size(), 1);
    QVERIFY(!openAboutDialog(&window));

    auto *about = button->menu()->findChild<QAction *>("AboutAction");
    QVERIFY(about);
    // The dialog comes only from triggering the menu's AboutAction, and it becomes a child of the
    // window.
    about->trigger();
    QPointer<AboutDialog> dialog = openAboutDialog(&window);
    QVERIFY(dialog);
    QTRY_VERIFY(dialog->isVisible());
    QVERIFY(dialog->isModal());
    dialog->reject();
    // The QPointer turns null once the dialog is destroyed; QTRY waits for that deferred deletion.
    QTRY_VERIFY(dialog.isNull()); // deleted on close
    // Opening About through the menu emitted no further clicked signal.
    QCOMPARE(clicked.size(), 1);
}

void TestAbout::everyHelpButtonOfTheWindowOffersAbout_data()
{
    QTest::addColumn<QString>("button");
    // Each row names a help button by its objectName; the slot then looks it up in the main form.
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
        // The dialog's parent is the main form itself, whichever button's menu opened it.
        QCOMPARE(openAboutDialog(&w)->parentWidget(), &w);
    }
    // No prepared answer may stay unused. Recorded boxes are then discarded, and startupDone is
    // cleared so the next row's runStartup starts afresh.
    QCOMPARE(MessageBox::pendingAnswers(), 0);
    MessageBox::takeShown();
    appContext().startupDone = false;
}

QTEST_MAIN(TestAbout)
#include "tst_about.moc"
