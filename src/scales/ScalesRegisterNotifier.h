#pragma once

#include <QObject>

// Tells every register grid that rows of `scales` were added, changed or deleted, so the scales,
// reports and status pages show the same register. The register's writes raise it themselves
// (ScalesRegister), and the status poller once at the end of each cycle; a grid reloads on
// changed(), best connected queued so it never reloads in the middle of its own event handling.
// Lives on the UI thread.
class ScalesRegisterNotifier : public QObject
{
    Q_OBJECT
public:
    static ScalesRegisterNotifier *instance();
    // The register changed: the grids are told now, or when the innermost batch ends.
    static void registerChanged();

    // One action's changes, told once when it ends, as made by `source` (a grid ignores the
    // changes its own page made; a null source takes the enclosing batch's). A batch of the
    // same source inside it adds its changes to the outer one; a batch of another source (the
    // status poller finishing a cycle while a page waits for a scale) tells its own at once.
    class Batch
    {
    public:
        explicit Batch(QObject *source = nullptr);
        ~Batch();
        Batch(const Batch &) = delete;
        Batch &operator=(const Batch &) = delete;

    private:
        friend class ScalesRegisterNotifier;
        Batch *m_outer;
        QObject *m_source;
        bool m_changed = false;
    };

signals:
    // source: the object that wrote, null when none was named.
    void changed(QObject *source);

private:
    Batch *m_innermost = nullptr;
};
