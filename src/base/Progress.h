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
};

class SilentProgress : public Progress
{
public:
    void showProgress(int, const QString &, bool) override {}
    void stepProgress() override {}
    void hideProgressLater() override {}
};
