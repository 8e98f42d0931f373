/*
 * Computes SHA-256 digests as lower-case hex through OpenSSL's EVP interface. The constructor
 * fetches the algorithm and a digest context once and throws if either is missing. Every hex call
 * re-initialises that same context, so one object hashes many texts in turn.
 */
#include "audit/Sha256.h"

#include "base/Error.h"

#include <openssl/evp.h>

struct Sha256::Context {
    EVP_MD_CTX *ctx = EVP_MD_CTX_new();
    EVP_MD *md = EVP_MD_fetch(nullptr, "SHA256", nullptr);
    ~Context()
    {
        EVP_MD_free(md);
        EVP_MD_CTX_free(ctx);
    }
};

Sha256::Sha256() : m_context(std::make_unique<Context>())
{
    if (!m_context->ctx || !m_context->md)
        throw VesotrekError(QStringLiteral("SHA-256 недоступен (libcrypto)"));
}

Sha256::~Sha256() = default;

void Sha256::hex(std::string_view bytes, char out[64])
{
    static constexpr char kDigits[] = "0123456789abcdef";
    unsigned char digest[32];
    unsigned int size = 0;
    if (EVP_DigestInit_ex(m_context->ctx, m_context->md, nullptr) != 1
        || EVP_DigestUpdate(m_context->ctx, bytes.data(), bytes.size()) != 1
        || EVP_DigestFinal_ex(m_context->ctx, digest, &size) != 1 || size != 32)
        throw VesotrekError(QStringLiteral("Не удалось вычислить SHA-256"));
    // Each digest byte becomes two digits, high nibble first: 0xA7 gives 'a' then '7'. out
    // receives exactly 64 chars and no terminator.
    for (int i = 0; i < 32; ++i) {
        out[2 * i] = kDigits[digest[i] >> 4];
        out[2 * i + 1] = kDigits[digest[i] & 15];
    }
}

QByteArray Sha256::hex(const QByteArray &bytes)
{
    QByteArray out(64, Qt::Uninitialized);
    hex(std::string_view(bytes.constData(), size_t(bytes.size())), out.data());
    return out;
}
