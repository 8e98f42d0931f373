#pragma once

#include <QObject>

// Tells every register grid that rows of `scales` were added, changed or deleted, so the scales,
// reports and status pages show the same register. Whoever writes the register from the UI thread
// calls registerChanged(); a grid reloads on changed(), best
// connected queued so it never reloads in the middle of its own event handling.
class ScalesRegisterNotifier : public QObject
{
    Q_OBJECT
public:
    static ScalesRegisterNotifier *instance();
    // source: the object that wrote (a grid ignores its own changes); may be null.
    static void registerChanged(QObject *source = nullptr) { emit instance()->changed(source); }

signals:
    void changed(QObject *source);
};
