#pragma once

#include "base/Progress.h"

#include <QFrame>
#include <QTimer>

class QLabel;
class QProgressBar;

// The shared panel of long operations: a bold text line above a determinate bar or an endless
// one. It floats over the lower middle of the page control it is placed against.
class ProgressPanel : public QFrame, public Progress
{
    Q_OBJECT
public:
    ProgressPanel(QWidget *anchor, QWidget *parent);

    void showProgress(int total, const QString &text, bool determinate) override;
    void stepProgress() override;
    void hideProgressLater() override;
    void keepAlive() override;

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
    QTimer m_hideTimer;
};
