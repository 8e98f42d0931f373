#pragma once

#include <QByteArray>
#include <QString>

#include <memory>

// The workstation's Ed25519 key that signs the audit trail's checkpoints. It is made at first use
// and kept as a PEM file that only its owner may read (the file 0600, its folder 0700); a file
// found with wider permissions is narrowed. The private key never leaves this unit: nothing
// prints or logs it. Failures throw VesotrekError naming the file, never its content.
class WorkstationKey
{
public:
    // Loads the key at path, or makes one there when no file exists. Two processes that make it
    // at once end up with the same key: the first file put in place wins.
    static WorkstationKey loadOrCreate(const QString &path);

    WorkstationKey(WorkstationKey &&) noexcept;
    WorkstationKey &operator=(WorkstationKey &&) noexcept;
    ~WorkstationKey();

    // The raw 32-byte public key, hex.
    QByteArray publicKeyHex() const;
    // The 64-byte signature of message, hex.
    QByteArray signHex(const QByteArray &message) const;

    // Whether signatureHex is a valid signature of message by the raw public key publicKeyHex.
    static bool verify(const QByteArray &publicKeyHex, const QByteArray &message, const QByteArray &signatureHex);

    // The key file beside the trail's other private files: <LocalAppData>/Lintor/Vesotrek/Keys/.
    static QString defaultPath();

private:
    struct Impl;
    explicit WorkstationKey(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> m_impl;
};
