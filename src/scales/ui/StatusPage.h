#pragma once

#include "base/ui/Page.h"

#include <QTimer>

class QLabel;
class QLineEdit;
class QTableView;
class QToolButton;
class ScalesEditPanel;
class ScalesListPanel;
class StatusPoller;

// "Статус": the live status of every registered scale, refreshed by poll cycles on demand and,
// with a refresh period set, one after another with that pause in between.
class StatusPage : public Page
{
    Q_OBJECT
public:
    explicit StatusPage(PageHost *host);
    ~StatusPage() override;

    // The grid the shut-down spinner stands on.
    QWidget *statusGrid();
    StatusPoller *poller() const { return m_poller; }
    ScalesEditPanel *editPanel() const { return m_editor; }

    void startup() override;
    void applyWorkMode(WorkMode mode) override;
    void pageEntered() override;

    // The refresh: a poll cycle over every register row.
    void ScalesStatusRefreshButtonClick();
    void SetStatusPageEnabled(bool enabled);
    // Reloads the grid from the register, keeping the current row where it still exists.
    void reloadGrid();

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void buildPage();
    void settingsToggled(bool pressed);
    void placeSettingsPanel();
    // The common start of add, edit, delete and search: pause the timer, disable the tool bar,
    // show the busy animation and wait until a timer-started cycle has ended.
    void beginOperation();
    void endOperation();
    void addClicked();
    void editCurrentRow();
    void editorClosed();
    void deleteClicked();
    void searchClicked();
    void updateRowControls();
    qint64 currentRowId() const;

    StatusPoller *m_poller;
    ScalesListPanel *m_list = nullptr;
    QWidget *m_menuPanel = nullptr;
    QToolButton *m_deleteButton = nullptr;
    QToolButton *m_addButton = nullptr;
    QToolButton *m_refreshButton = nullptr;
    QToolButton *m_searchButton = nullptr;
    QToolButton *m_helpButton = nullptr;
    QToolButton *m_settingsButton = nullptr;
    QLabel *m_operationLabel = nullptr;
    QTableView *m_grid = nullptr;
    QWidget *m_settingsPanel = nullptr;
    QLineEdit *m_periodEdit = nullptr;
    ScalesEditPanel *m_editor = nullptr;
    QTimer m_reloadLater;     // coalesces the grid reloads of a cycle's answers
    qint64 m_returnRowId = 0; // the row made current again when a cycle ends
};
