/*
 * Shows and edits the shared archive connection settings kept in one archive folder. The
 * constructor reads the stored settings and fills every field with them, so pressing OK without
 * edits writes the same values back, trimmed. settings() turns the fields back into a settings
 * value. checkConnection and accept both call settings(), so a check always tests what OK would
 * save. A check never writes anything, and OK closes the dialog only after the write succeeds; a
 * failed write shows the error and leaves the dialog open with the input intact.
 */
#include "archive/ui/SharedArchiveDialog.h"

#include "base/Error.h"
#include "base/ui/MessageBox.h"
#include "db/PgConnection.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

namespace {

// Creates a line edit with its object name, accessible name and starting text. It has no parent
// until the form layout takes it, and the layout gives it to the dialog.
QLineEdit *field(const QString &objectName, const QString &accessibleName, const QString &text)
{
    auto *edit = new QLineEdit(text);
    edit->setObjectName(objectName);
    edit->setAccessibleName(accessibleName);
    return edit;
}

} // namespace

SharedArchiveDialog::SharedArchiveDialog(const QString &archiveFolder, QWidget *parent)
    : QDialog(parent), m_archiveFolder(archiveFolder)
{
    setWindowTitle(QStringLiteral("Архив"));
    setObjectName(QStringLiteral("SharedArchiveDialog"));
    const Archive::SharedArchiveSettings current = Archive::readSharedArchiveSettings(archiveFolder);

    m_server = field(QStringLiteral("ArchiveServerEdit"), QStringLiteral("Сервер"), current.server.host);
    m_server->setPlaceholderText(QStringLiteral("пусто: только архив этого рабочего места"));
    m_port = new QSpinBox;
    m_port->setObjectName(QStringLiteral("ArchivePortEdit"));
    m_port->setAccessibleName(QStringLiteral("Порт"));
    // The spin box clamps a stored port outside 1..65535 to the nearest end, so a stored 0 shows,
    // and is saved, as 1.
    m_port->setRange(1, 65535);
    m_port->setValue(current.server.port);
    m_database = field(QStringLiteral("ArchiveDatabaseEdit"), QStringLiteral("База данных"), current.server.database);
    m_user = field(QStringLiteral("ArchiveUserEdit"), QStringLiteral("Пользователь"), current.server.user);
    m_tlsMode = new QComboBox;
    m_tlsMode->setObjectName(QStringLiteral("ArchiveTlsModeBox"));
    m_tlsMode->setAccessibleName(QStringLiteral("Режим TLS"));
    m_tlsMode->addItems(Pg::tlsModes());
    // In a non-editable combo box, a stored mode that is not in the list selects nothing new, so
    // the first mode added stays selected and OK saves that one.
    m_tlsMode->setCurrentText(current.server.tlsMode);
    m_service = field(QStringLiteral("ArchiveServiceEdit"), QStringLiteral("Служба"), current.server.service);
    m_site = field(QStringLiteral("ArchiveSiteEdit"), QStringLiteral("Площадка"), current.site);

    auto *form = new QFormLayout;
    form->addRow(QStringLiteral("Сервер:"), m_server);
    form->addRow(QStringLiteral("Порт:"), m_port);
    form->addRow(QStringLiteral("База данных:"), m_database);
    form->addRow(QStringLiteral("Пользователь:"), m_user);
    form->addRow(QStringLiteral("Режим TLS:"), m_tlsMode);
    form->addRow(QStringLiteral("Служба (pg_service):"), m_service);
    form->addRow(QStringLiteral("Площадка:"), m_site);

    auto *note = new QLabel(QStringLiteral("Пароль программа не хранит: его берет библиотека PostgreSQL из файла паролей "
                                           "(~/.pgpass или файл из переменной PGPASSFILE) или из файла служб."));
    note->setWordWrap(true);
    m_result = new QLabel;
    m_result->setObjectName(QStringLiteral("ArchiveCheckResult"));
    m_result->setWordWrap(true);
    // Selectable, so the server's error text can be copied out of the dialog.
    m_result->setTextInteractionFlags(Qt::TextSelectableByMouse);

    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    // A button with the action role does not close the dialog, so the check's result stays visible
    // next to the fields.
    QPushButton *check = buttons->addButton(QStringLiteral("Проверить"), QDialogButtonBox::ActionRole);
    check->setObjectName(QStringLiteral("ArchiveCheckButton"));
    connect(check, &QPushButton::clicked, this, &SharedArchiveDialog::checkConnection);
    connect(buttons, &QDialogButtonBox::accepted, this, &SharedArchiveDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &SharedArchiveDialog::reject);

    auto *layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(note);
    layout->addWidget(m_result);
    layout->addWidget(buttons);
}

Archive::SharedArchiveSettings SharedArchiveDialog::settings() const
{
    Archive::SharedArchiveSettings s;
    // Trimming keeps stray spaces from pasted values out of the stored settings. The TLS mode is
    // not trimmed because it comes from the fixed list.
    s.server.host = m_server->text().trimmed();
    s.server.port = m_port->value();
    s.server.database = m_database->text().trimmed();
    s.server.user = m_user->text().trimmed();
    s.server.tlsMode = m_tlsMode->currentText();
    s.server.service = m_service->text().trimmed();
    s.site = m_site->text().trimmed();
    return s;
}

void SharedArchiveDialog::checkConnection()
{
    const Archive::SharedArchiveSettings s = settings();
    // No connection is tried when the settings are not shared; the label only says that the
    // archive stays on this workstation.
    if (!s.isShared()) {
        m_result->setText(QStringLiteral("Сервер не задан: архив ведется только на этом рабочем месте."));
        return;
    }
    // Every check uses the same connection name, and the close after the try block releases it
    // whether the open succeeded or threw.
    const QString name = QStringLiteral("archive-check");
    // The wait cursor covers the blocking open and is unset only after the connection is closed.
    setCursor(Qt::WaitCursor);
    try {
        Pg::open(s.server, name, 5);
        m_result->setText(QStringLiteral("Соединение с %1 установлено.").arg(s.server.describe()));
    } catch (const VesotrekError &error) {
        m_result->setText(error.text());
    }
    Pg::close(name);
    unsetCursor();
}

// Nothing is written unless OK is pressed, and the dialog closes only once the write succeeds.
void SharedArchiveDialog::accept()
{
    try {
        Archive::writeSharedArchiveSettings(m_archiveFolder, settings());
    } catch (const VesotrekError &error) {
        MessageBox::error(this, QStringLiteral("Архив"), error.text());
        return;
    }
    QDialog::accept();
}
