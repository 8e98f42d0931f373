#pragma once

#include "archive/SharedArchiveSettings.h"

#include <QDialog>

class QComboBox;
class QLabel;
class QLineEdit;
class QSpinBox;

// "Архив": where the shared archive is (server, port, database, user, TLS mode, or a service file
// entry) and this workstation's site. There is no password field on purpose: libpq reads the
// password from ~/.pgpass (or PGPASSFILE), as the note under the fields says. "Проверить" tries
// the connection and shows the server's answer; OK writes the section of Settings.ini.
class SharedArchiveDialog : public QDialog
{
    Q_OBJECT
public:
    SharedArchiveDialog(const QString &archiveFolder, QWidget *parent = nullptr);

    Archive::SharedArchiveSettings settings() const;
    void accept() override;

private:
    void checkConnection();

    QString m_archiveFolder;
    QLineEdit *m_server;
    QSpinBox *m_port;
    QLineEdit *m_database;
    QLineEdit *m_user;
    QComboBox *m_tlsMode;
    QLineEdit *m_service;
    QLineEdit *m_site;
    QLabel *m_result;
};
