#pragma once

#include "base/ui/Page.h"
#include "scales/ScalesProbe.h"

#include <optional>

class QCheckBox;
class QComboBox;
class QLabel;
class QTableView;
class QToolButton;
class ScalesEditPanel;
class ScalesListPanel;
class ScalesTableModel;
struct UploadChoice;

// The scales page ("Весы"): the register grid with its upload ticks and goods/task selection,
// the tool bar, and the scales editor.
class ScalesPage : public Page
{
    Q_OBJECT
public:
    explicit ScalesPage(PageHost *host);

    void startup() override;
    void applyWorkMode(WorkMode mode) override;
    void pageEntered() override;

    // Refills the goods/task selector of the scales page after goods or tasks changed.
    void refreshSelectGoodsBox();
    // The first entry of the selector (what a saved scale gets in `activeGoods`), or empty.
    QString firstSelectorEntry() const;

    // Enables or disables together "Найти", "Добавить", "Удалить", "Обновить",
    // "Скопировать из режима…", "Загрузить в весы" and the grid.
    void SetScalesPageEnabled(bool enabled);
    // Probes every registered scale and shows who answers.
    void CheckScalesConnection();

    // "Загрузить в весы" acts, or is disabled with the reason in its tooltip (UploadUnavailableReason).
    void refreshUploadButton();
    // While an upload runs its button is disabled.
    void setUploadRunning(bool running);

    // Test seam: shorter probe time-outs.
    void setProbeTimeouts(const ProbeTimeouts &timeouts);

    QTableView *scalesGrid() const { return m_grid; }
    ScalesTableModel *scalesModel() const { return m_model; }
    ScalesEditPanel *editPanel() const { return m_editor; }

public slots:
    void AddScalesButtonClick();
    void DeleteScalesButtonClick();
    void RefreshScalesButtonClick() { CheckScalesConnection(); }
    // "Найти": searches the subnets for scales and merges the finds into the register
    // (scales/ui/ScalesDiscovery).
    void SearchScalesButtonClick();
    // "Скопировать из режима…": rows of another mode's register, chosen in a dialog, are added to
    // this one; addresses already here are skipped (scales/ScalesRegisterCopy).
    void CopyScalesFromModeButtonClick();
    // "Загрузить в весы": sends the work mode's catalogue to the ticked scales (scales/Upload).
    void SaveToScalesButtonClick();
    void ScalesGridDblClick(const QModelIndex &index);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void reloadKeepingCurrent();
    void selectRow(int row);
    void updateEmptyState();
    void placeSelectGoodsBox();
    void syncSelectGoodsBox();
    void editorClosed();
    // The mode with every catalogue asks which one to send; empty when the user cancels.
    std::optional<UploadChoice> askUploadChoice();

    QToolButton *m_delete = nullptr;
    QToolButton *m_add = nullptr;
    QToolButton *m_refresh = nullptr;
    QToolButton *m_search = nullptr;
    QToolButton *m_upload = nullptr;
    QToolButton *m_copyFromMode = nullptr;
    QLabel *m_operation = nullptr;
    QTableView *m_grid = nullptr;
    QCheckBox *m_titleCheck = nullptr;
    QComboBox *m_selectGoods = nullptr;
    ScalesListPanel *m_list = nullptr;
    ScalesEditPanel *m_editor = nullptr;
    ScalesTableModel *m_model = nullptr;
    WorkMode m_mode = WorkMode::UploadGoods;
    ProbeTimeouts m_timeouts;
    bool m_checking = false;
    bool m_uploadAllowed = true; // false while the page is busy or an upload runs
};
