#pragma once

#include <QByteArray>

#include <memory>
#include <string_view>

// SHA-256 of the audit trail through libcrypto, which uses the processor's SHA instructions where
// it has them: about eight times the speed of QCryptographicHash's own code here (0.9 µs against
// 7 µs for a 600-byte event), which decides how long verifying a long chain takes. One hasher is
// reused for many texts; it is not shared between threads.
class Sha256
{
public:
    Sha256();
    ~Sha256();
    Sha256(const Sha256 &) = delete;
    Sha256 &operator=(const Sha256 &) = delete;

    // The 64 lower-case hex digits of the bytes' digest, written to out.
    void hex(std::string_view bytes, char out[64]);
    QByteArray hex(const QByteArray &bytes);

private:
    struct Context;
    std::unique_ptr<Context> m_context;
};
