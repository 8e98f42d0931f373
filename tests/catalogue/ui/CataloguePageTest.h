#pragma once

// Shared by the catalogue page tests: the whole window started headless in mode 0 over a
// temporary data folder, and a few ways of driving its grids the way a user does.
#include "TestSupport.h"
#include "shell/MainForm.h"
#include "base/ui/MessageBox.h"
#include "shell/PageControl.h"
#include "db/Database.h"

#include <QAbstractButton>
#include <QHeaderView>
#include <QLineEdit>
#include <QSqlDatabase>
#include <QTableView>
#include <QTest>

#include <functional>
#include <memory>

namespace CataloguePageTest {

// Starts the window in mode 0. `prefill` first fills the database of an earlier run, so the window
// under test opens a catalogue that is already there, as after a restart.
inline std::unique_ptr<TMainForm> startWindow(const std::function<void(const QSqlDatabase &)> &prefill = {})
{
    const QStringList args{QStringLiteral("vesotrek"), QStringLiteral("-0")};
    if (prefill) {
        TMainForm first(args);
        if (first.runStartup() != TMainForm::StartupResult::Ready)
            return nullptr;
        prefill(Db::mainConnection());
    }
    auto window = std::make_unique<TMainForm>(args);
    if (window->runStartup() != TMainForm::StartupResult::Ready)
        return nullptr;
    window->show();
    if (!QTest::qWaitForWindowExposed(window.get()))
        return nullptr;
    return window;
}

template <typename T>
T *child(const QObject *parent, const char *name)
{
    T *found = parent->findChild<T *>(QLatin1String(name));
    if (!found)
        qWarning("No child named %s", name);
    return found;
}

inline void click(const QObject *parent, const char *name)
{
    QAbstractButton *button = child<QAbstractButton>(parent, name);
    QVERIFY(button);
    QVERIFY2(button->isEnabled(), name);
    QTest::mouseClick(button, Qt::LeftButton);
}

inline void doubleClickRow(QTableView *grid, int row)
{
    // A user's double click is press, release, double click, release; QTest's double click for
    // widgets sends only the last two, so the first click goes first.
    const QRect cell = grid->visualRect(grid->model()->index(row, 1));
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, cell.center());
    QTest::mouseDClick(grid->viewport(), Qt::LeftButton, {}, cell.center());
}

inline void clickRow(QTableView *grid, int row, Qt::KeyboardModifiers modifiers = {})
{
    const QRect cell = grid->visualRect(grid->model()->index(row, 1));
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, modifiers, cell.center());
}

inline void clickTitle(QTableView *grid, int column)
{
    QHeaderView *header = grid->horizontalHeader();
    const QPoint at(header->sectionViewportPosition(column) + header->sectionSize(column) / 2, header->height() / 2);
    QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, at);
}

// Types into an edit key by key, through its key filter (QTest::keyClicks for Latin text; other
// characters go as key events carrying their text, as a keyboard layout would send them).
inline void type(QLineEdit *edit, const QString &text)
{
    edit->setFocus();
    for (const QChar ch : text) {
        if (ch.unicode() < 128)
            QTest::keyClicks(edit, QString(ch));
        else
            QTest::sendKeyEvent(QTest::Click, edit, Qt::Key_unknown, QString(ch), Qt::NoModifier);
    }
}

inline QStringList column(const QTableView *grid, int column)
{
    QStringList values;
    for (int row = 0; row < grid->model()->rowCount(); ++row)
        values << grid->model()->index(row, column).data().toString();
    return values;
}

} // namespace CataloguePageTest
