#pragma once

#include "base/Progress.h"

#include <QFrame>
#include <QTimer>

#include <atomic>

class QLabel;
class QProgressBar;
class QPushButton;

// The shared panel of long operations: a bold text line above a determinate bar or an endless
// one, and a "Прервать" button for an operation that offers it. It floats over the lower middle
// of the page control it is placed against.
class ProgressPanel : public QFrame, public Progress
{
    Q_OBJECT
public:
    ProgressPanel(QWidget *anchor, QWidget *parent);

    void showProgress(int total, const QString &text, bool determinate) override;
    void stepProgress() override;
    void hideProgressLater() override;
    void keepAlive() override;
    void offerCancel() override;
    bool cancelRequested() const override { return m_cancelRequested.load(); }

    int position() const;
    int total() const;
    QString text() const;
    bool isDeterminate() const;
    bool hidePending() const { return m_hideTimer.isActive(); }

private:
    QWidget *m_anchor;
    QLabel *m_text;
    QProgressBar *m_bar;
    QProgressBar *m_endless;
    QPushButton *m_cancel;
    std::atomic<bool> m_cancelRequested{false};
    QTimer m_hideTimer;
};
