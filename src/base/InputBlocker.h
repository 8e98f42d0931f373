#pragma once

#include <QObject>

// Drops the user's mouse and keyboard input while a long wait runs a local event loop on the UI
// thread (a request to a scale, the .xls reader): the window paints and its timers run, but no
// second action starts. Held back (rather than dropped) input would be replayed once the wait
// ends, so an impatient second click on "Обновить" would start the whole check again. A control
// marked with kTakesInputWhileBusy (the progress panel's "Прервать") still gets its input.
// Does nothing off the UI thread.
class InputBlocker : public QObject
{
public:
    InputBlocker();
    ~InputBlocker() override;

protected:
    bool eventFilter(QObject *receiver, QEvent *event) override;

private:
    bool m_active = false;
};
