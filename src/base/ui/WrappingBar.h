#pragma once

#include <QWidget>

class QBoxLayout;
class QHBoxLayout;

// A bar of two groups of controls, side by side when the bar is wide enough for both and the
// second under the first when it is not. The bar asks only for the room of the wider group, so a
// page with many buttons does not make the window wider than a small screen.
class WrappingBar : public QWidget
{
    Q_OBJECT
public:
    explicit WrappingBar(QWidget *parent = nullptr);

    QHBoxLayout *leading() const { return m_leading; }
    QHBoxLayout *trailing() const { return m_trailing; }
    // Whether the groups stand in one row at the bar's present width.
    bool inOneRow() const;

    QSize minimumSizeHint() const override;

protected:
    void resizeEvent(QResizeEvent *event) override;
    bool event(QEvent *event) override;

private:
    int oneRowWidth() const;
    void arrange(int width);

    QBoxLayout *m_rows = nullptr;
    QHBoxLayout *m_leading = nullptr;
    QHBoxLayout *m_trailing = nullptr;
};
