#pragma once

#include "scales/ScalesProbe.h"

#include <QWidget>

#include <functional>

class Page;
class PageHost;
class QCheckBox;
class QLabel;
class QModelIndex;
class QTableView;
class QToolButton;
class ScalesEditPanel;
class ScalesListPanel;
class ScalesTableModel;

// The scales the journal is downloaded from, on the reports page: the tool bar ("Удалить",
// "Добавить", "Обновить", "Найти", "Справка") over the register list with its download ticks and
// the scales editor. Widgets that need registered scales (the period panel) follow the list's
// state.
class ReportScalesPanel : public QWidget
{
    Q_OBJECT
public:
    // Runs a long action of the page: refused while another runs, its error shown.
    using Guard = std::function<void(const std::function<void()> &)>;
    ReportScalesPanel(Page *page, PageHost *host, Guard guard);

    // Opens the register list, chooses its first row, unticks the title box.
    void startup();
    // A widget enabled only while the list has rows and is not busy.
    void addFollower(QWidget *widget) { m_followers << widget; }

    QTableView *grid() const { return m_grid; }
    ScalesTableModel *model() const { return m_model; }
    bool editorOpen() const;

    // Enables or disables "Найти", "Добавить", "Удалить", "Обновить", the list and its followers.
    void SetReportsScalesEnabled(bool enabled);
    // Asks every registered scale for its information, the spinner on the list meanwhile.
    void CheckScalesConnection();
    // Re-reads the register; the row with this id (the current one when 0) stays current.
    void reloadScales(qint64 keepId = 0);
    // Enables what the register's rows allow, unless an operation under way holds the controls.
    void updateScalesState();
    // Test seam: shorter time-outs for the probes.
    void setProbeTimeouts(const ProbeTimeouts &timeouts);
    ProbeTimeouts probeTimeouts() const { return m_timeouts; }

public slots:
    void ReportDeleteScalesButtonClick();
    void ReportAddScalesButtonClick();
    void ReportRefreshScalesButtonClick() { CheckScalesConnection(); }
    void ReportSearchScalesButtonClick();
    void ReportScalesSelectGridDblClick(const QModelIndex &index);

private:
    QWidget *buildToolBar();

    Page *m_page;
    PageHost *m_host;
    Guard m_guard;
    QList<QWidget *> m_followers;
    QToolButton *m_delete = nullptr;
    QToolButton *m_add = nullptr;
    QToolButton *m_refresh = nullptr;
    QToolButton *m_search = nullptr;
    QToolButton *m_help = nullptr;
    QLabel *m_operation = nullptr;
    QCheckBox *m_titleCheck = nullptr;
    QTableView *m_grid = nullptr;
    ScalesTableModel *m_model = nullptr;
    ScalesEditPanel *m_editor = nullptr;
    ScalesListPanel *m_list = nullptr;
    ProbeTimeouts m_timeouts;
    bool m_checking = false;
};
