/*
 * A floating frame over a page that adds or edits one scales register row. openToAdd and
 * openToEdit fill the three fields, set m_mode and m_id, and show the frame centred on its host.
 * save validates, stores the row, probes the scale and closes with saved, while cancel only hides
 * and emits cancelled. An event filter on the fields drops typed characters that a field refuses.
 * m_mode and m_id persist between openings, so save acts on whatever the last open call set.
 */
#include "scales/ui/ScalesEditPanel.h"

#include "base/AppContext.h"
#include "base/Error.h"
#include "base/ui/EditorKeys.h"
#include "base/ui/MessageBox.h"
#include "catalogue/SelectGoods.h"
#include "db/Database.h"
#include "scales/ScalesRegister.h"
#include "scales/ScalesRegisterNotifier.h"

#include <QEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

ScalesEditPanel::ScalesEditPanel(QWidget *host) : QFrame(host)
{
    setObjectName(QStringLiteral("ScalesEditPanel"));
    setAccessibleName(QStringLiteral("Редактор весов"));
    setFrameShape(QFrame::Panel);
    setFrameShadow(QFrame::Raised);
    setAutoFillBackground(true);
    // The fixed size lets showCentred compute the position from width and height alone.
    setFixedSize(360, 190);

    auto *layout = new QVBoxLayout(this);
    m_header = new QLabel(QStringLiteral("Добавить весы"), this);
    m_header->setObjectName(QStringLiteral("ScalesEditHeaderPanel"));
    m_header->setAlignment(Qt::AlignCenter);
    QFont bold = m_header->font();
    bold.setBold(true);
    m_header->setFont(bold);
    m_header->setAutoFillBackground(true);
    m_header->setBackgroundRole(QPalette::Mid);
    m_header->setFixedHeight(26);
    layout->addWidget(m_header);

    auto *fields = new QGridLayout;
    auto addField = [&](int row, const QString &caption, const QString &name, int maxLength) {
        auto *label = new QLabel(caption, this);
        auto *edit = new QLineEdit(this);
        edit->setObjectName(name);
        edit->setAccessibleName(caption);
        edit->setMaxLength(maxLength);
        label->setBuddy(edit);
        // Every field routes its key presses through eventFilter below.
        edit->installEventFilter(this);
        fields->addWidget(label, row, 0);
        fields->addWidget(edit, row, 1);
        return edit;
    };
    m_address = addField(0, QStringLiteral("IP-адрес"), QStringLiteral("ScalesIpAddressEdit"), kScalesAddressMaxLength);
    m_port = addField(1, QStringLiteral("Порт"), QStringLiteral("ScalesIpPortEdit"), kScalesPortMaxLength);
    m_name = addField(2, QStringLiteral("Наименование"), QStringLiteral("ScalesNameEdit"), kScalesNameMaxLength);
    layout->addLayout(fields);
    layout->addStretch();

    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    m_save = new QPushButton(QStringLiteral("Сохранить"), this);
    m_save->setObjectName(QStringLiteral("SaveScalesButton"));
    m_save->setToolTip(QStringLiteral("Сохранить весы"));
    m_cancel = new QPushButton(QStringLiteral("Отменить"), this);
    m_cancel->setObjectName(QStringLiteral("CancelScalesButton"));
    m_cancel->setToolTip(QStringLiteral("Выйти без сохранения"));
    buttons->addWidget(m_save);
    buttons->addWidget(m_cancel);
    layout->addLayout(buttons);

    connect(m_save, &QPushButton::clicked, this, [this] { save(); });
    connect(m_cancel, &QPushButton::clicked, this, &ScalesEditPanel::cancel);
    EditorKeys::install(this, m_save, m_cancel);
    // Hidden until openToAdd or openToEdit shows it.
    hide();
}

void ScalesEditPanel::showCentred()
{
    if (QWidget *host = parentWidget())
        move((host->width() - width()) / 2, (host->height() - height()) / 2);
    show();
    raise();
    m_address->setFocus();
}

void ScalesEditPanel::openToAdd()
{
    m_address->clear();
    m_name->clear();
    // A new row starts with port 5001.
    m_port->setText(QStringLiteral("5001"));
    m_mode = EditorMode::Add;
    // Id 0 stands for no row; in Add mode save passes 0 as the excluded id.
    m_id = 0;
    m_header->setText(QStringLiteral("Добавить весы"));
    showCentred();
}

bool ScalesEditPanel::openToEdit(qint64 id)
{
    std::optional<ScalesRow> row;
    try {
        row = ScalesRegister::read(Db::mainConnection(), id);
    } catch (const VesotrekError &error) {
        // A read error is shown and then treated like a missing row: the panel stays closed and
        // false is returned.
        MessageBox::error(window(), QStringLiteral("Ошибка"), error.text());
    }
    if (!row)
        return false;
    // The stored connection is split into address and port for the two fields.
    m_address->setText(ConnectionAddress(row->connection));
    m_port->setText(ConnectionPort(row->connection));
    m_name->setText(row->name);
    m_mode = EditorMode::Edit;
    m_id = id;
    m_header->setText(QStringLiteral("Изменить весы"));
    showCentred();
    return true;
}

bool ScalesEditPanel::save()
{
    const QSqlDatabase db = Db::mainConnection();
    const QString address = m_address->text();
    const QString port = m_port->text();
    // When editing, the row's own id is excluded, so the row is not checked against its own
    // address; 0 when adding.
    const qint64 excluded = m_mode == EditorMode::Edit ? m_id : 0;
    // All problems come back together and are shown in one box, leaving the panel open with what
    // was typed.
    const QStringList problems = ValidateScalesInput(db, address, port, excluded);
    if (!problems.isEmpty()) {
        MessageBox::error(window(), kScalesInputErrorCaption, ScalesInputErrorText(problems));
        return false;
    }
    // Saving an edited row resets its selection too: the first entry of the list.
    const QString firstEntry = SelectGoods::firstEntry(db, appContext().mode);
    qint64 id = 0;
    try {
        // The other grids show the new row while its scale is probed.
        ScalesRegisterNotifier::Batch batch(this);
        // The returned id names the stored row for the probe and for the saved signal.
        id = ScalesRegister::save(db, excluded, address, port, m_name->text(), firstEntry);
    } catch (const VesotrekError &) {
        // The editor stays open with what was typed.
        MessageBox::error(window(), QStringLiteral("Ошибка"), QStringLiteral("Не удалось сохранить весы."));
        return false;
    }

    // Both buttons are disabled while the probe blocks, so the row cannot be saved twice or the
    // panel cancelled midway.
    m_save->setEnabled(false);
    m_cancel->setEnabled(false);
    emit probeStarted();
    bool answered = false;
    // A second batch, so the probe result is announced apart from the stored row.
    try {
        ScalesRegisterNotifier::Batch batch(this);
        // The probe uses the typed address and port joined as address:port, with the time-outs
        // given to setProbeTimeouts.
        answered = ScalesRegister::probeAndStore(db, id, address + QLatin1Char(':') + port, m_timeouts);
    } catch (const VesotrekError &error) {
        // The row itself is saved; only whether it is online could not be written down.
        MessageBox::error(window(), QStringLiteral("Ошибка"), error.text());
    }
    emit probeFinished();
    m_save->setEnabled(true);
    m_cancel->setEnabled(true);

    // The panel closes and saved is emitted even when storing the probe result failed; answered
    // then stays false.
    hide();
    emit saved(id, answered);
    return true;
}

void ScalesEditPanel::cancel()
{
    hide();
    emit cancelled();
}

bool ScalesEditPanel::eventFilter(QObject *watched, QEvent *event)
{
    // Only key presses are filtered; every other event goes on to QFrame.
    if (event->type() != QEvent::KeyPress)
        return QFrame::eventFilter(watched, event);
    auto *key = static_cast<QKeyEvent *>(event);
    const QString text = key->text();
    // Keys that type nothing (arrows, Delete, Tab) and Backspace always pass.
    if (key->key() == Qt::Key_Backspace || text.isEmpty() || !text.at(0).isPrint())
        return QFrame::eventFilter(watched, event);
    const QChar c = text.at(0);
    bool accept = true;
    // Each field has its own rule; the port and name rules also receive the text already in the
    // field.
    if (watched == m_address)
        accept = AcceptAddressKey(c);
    else if (watched == m_port)
        accept = AcceptPortKey(m_port->text(), c);
    else if (watched == m_name)
        accept = AcceptNameKey(m_name->text(), c);
    return !accept; // a refused key is swallowed
}
