#pragma once

#include "catalogue/CatalogueCommon.h"
#include "scales/ScalesProbe.h"

#include <QFrame>

#include <functional>

class QLabel;
class QLineEdit;
class QPushButton;

// The scales editor: address, port and name of one register row, opened to add a row or to edit
// one. Each page that offers it (scales, reports, status) keeps an instance over its own grid and
// does its own follow-up on saved() and cancelled(); the editor itself validates, stores, probes
// the scale and tells the other register grids (ScalesRegisterNotifier).
class ScalesEditPanel : public QFrame
{
    Q_OBJECT
public:
    explicit ScalesEditPanel(QWidget *host);

    void setProbeTimeouts(const ProbeTimeouts &timeouts) { m_timeouts = timeouts; }

    // Empty address and name, port 5001, header "Добавить весы"; shown centred on the host.
    void openToAdd();
    // The row's address, port and name, header "Изменить весы"; false when the row is gone.
    bool openToEdit(qint64 id);

    bool isOpen() const { return isVisible(); }
    EditorMode editorMode() const { return m_mode; }
    qint64 editedId() const { return m_id; }

public slots:
    // "Сохранить": every problem in one box and the editor stays open; otherwise the row is
    // stored (with the work mode's first selector entry as its `activeGoods`), probed and the
    // editor closes. Returns whether the row was stored.
    bool save();
    // "Отменить".
    void cancel();

signals:
    // After a save: the row's id and whether the scale answered the probe.
    void saved(qint64 id, bool answered);
    void cancelled();
    // While the probe after a save waits (the page shows its busy animation meanwhile).
    void probeStarted();
    void probeFinished();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void showCentred();

    QLabel *m_header;
    QLineEdit *m_address;
    QLineEdit *m_port;
    QLineEdit *m_name;
    QPushButton *m_save;
    QPushButton *m_cancel;
    EditorMode m_mode = EditorMode::Add;
    qint64 m_id = 0;
    ProbeTimeouts m_timeouts;
};
