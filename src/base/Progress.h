#pragma once

#include <QString>

// What long operations of the core report while they run. The window's progress panel
// implements it; tests and benchmarks use the silent one or a recorder.
class Progress
{
public:
    virtual ~Progress() = default;
    virtual void showProgress(int total, const QString &text, bool determinate) = 0;
    virtual void stepProgress() = 0;
    virtual void hideProgressLater() = 0;
    // Lets the window repaint and handle input inside a long operation.
    virtual void keepAlive() {}
    // Offers the user a way to stop the operation ("Прервать") until the progress is hidden;
    // cancelRequested() tells whether it was used, and may be asked from any thread.
    virtual void offerCancel() {}
    virtual bool cancelRequested() const { return false; }
};

// The dynamic property that marks a control the user may still use while a long operation holds
// the window's input back (the progress panel's "Прервать").
inline constexpr char kTakesInputWhileBusy[] = "vesotrekTakesInputWhileBusy";

class SilentProgress : public Progress
{
public:
    void showProgress(int, const QString &, bool) override {}
    void stepProgress() override {}
    void hideProgressLater() override {}
};
