#pragma once

#include <QTimer>
#include <QWidget>

// The 100 × 100 spinner put over a grid while the program waits for scales.
class Spinner : public QWidget
{
    Q_OBJECT
public:
    explicit Spinner(QWidget *parent = nullptr);

    // Makes the grid its parent, centres itself on it, shows and starts.
    void placeOn(QWidget *grid);
    void stopAndHide();
    bool isRunning() const { return m_timer.isActive(); }
    int frame() const { return m_frame; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QTimer m_timer;
    int m_frame = 0;
};

// Shows the spinner on a grid for the life of the guard.
class SpinnerGuard
{
public:
    SpinnerGuard(Spinner *spinner, QWidget *grid) : m_spinner(spinner) { m_spinner->placeOn(grid); }
    ~SpinnerGuard() { m_spinner->stopAndHide(); }
    SpinnerGuard(const SpinnerGuard &) = delete;
    SpinnerGuard &operator=(const SpinnerGuard &) = delete;

private:
    Spinner *m_spinner;
};
