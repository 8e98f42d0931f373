#pragma once

#include "TestSupport.h"

#include "base/AppContext.h"
#include "base/ui/MessageBox.h"

#include <QTest>

#include <memory>

// What every test that opens the main window needs around it: a temporary data folder, message
// boxes answered from the test's queue, and afterwards the application's state as a fresh start
// leaves it, so one test's window never reaches into the next. Call start() from init() and
// finish() from cleanup(); finish() fails the test when an answer queued for a message box was
// never asked for.
class WindowTestSession
{
public:
    void start()
    {
        MessageBox::setTestMode(true);
        m_tmp = std::make_unique<TempAppData>();
    }

    void finish()
    {
        QCOMPARE(MessageBox::pendingAnswers(), 0);
        MessageBox::takeShown();
        appContext().startupDone = false;
        appContext().statusRefreshBusy = false;
        appContext().statusRefreshPaused = false;
        m_tmp.reset();
    }

    const TempAppData &appData() const { return *m_tmp; }

private:
    std::unique_ptr<TempAppData> m_tmp;
};
