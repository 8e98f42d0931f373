#pragma once

#include <QString>

#include <exception>

// An error that ends the current user action; the window shows its text in an error box.
class VesotrekError : public std::exception
{
public:
    explicit VesotrekError(QString text) : m_text(std::move(text)), m_utf8(m_text.toUtf8()) {}
    const QString &text() const { return m_text; }
    const char *what() const noexcept override { return m_utf8.constData(); }

private:
    QString m_text;
    QByteArray m_utf8;
};
