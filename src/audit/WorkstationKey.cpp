/*
 * Loads or creates the workstation's Ed25519 signing key in a PEM file, and signs or verifies
 * checkpoint messages with it. loadOrCreate generates a key only when the file is missing. It
 * writes the key to a temporary file that is linked or renamed into place, narrows the file's
 * permissions, then always reads the key back from disk. The key in memory is therefore whichever
 * file won a race. PEM text that held the private key lives in SecretBytes, which wipes it on
 * destruction.
 */
#include "audit/WorkstationKey.h"

#include "base/DataFolder.h"
#include "base/Error.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/pem.h>

#ifndef Q_OS_WIN
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace {

// Upper bound on the key file's size, so a wrong file is never read whole; an Ed25519 PEM is far
// smaller.
constexpr qint64 kKeyFileMaxBytes = 4096;
// Raw Ed25519 sizes: a 32-byte public key and a 64-byte signature. verify rejects other lengths
// before building a key.
constexpr size_t kPublicKeyBytes = 32;
constexpr size_t kSignatureBytes = 64;

[[noreturn]] void fail(const QString &path, const QString &what)
{
    throw VesotrekError(QStringLiteral("Ключ рабочего места %1: %2").arg(QDir::toNativeSeparators(path), what));
}

struct PkeyFree {
    void operator()(EVP_PKEY *key) const { EVP_PKEY_free(key); }
};
using Pkey = std::unique_ptr<EVP_PKEY, PkeyFree>;
struct MdCtxFree {
    void operator()(EVP_MD_CTX *ctx) const { EVP_MD_CTX_free(ctx); }
};
struct BioFree {
    void operator()(BIO *bio) const { BIO_free(bio); }
};

// Bytes that held a private key are wiped before they are freed.
struct SecretBytes {
    QByteArray bytes;
    // OPENSSL_cleanse is used so the wipe is not optimised away. An empty array has nothing to
    // wipe.
    ~SecretBytes()
    {
        if (!bytes.isEmpty())
            OPENSSL_cleanse(bytes.data(), size_t(bytes.size()));
    }
};

void makeOwnerOnlyFolder(const QString &folder)
{
    // mkpath also creates missing parents, but only the last folder gets owner-only permissions.
    if (!QDir().mkpath(folder))
        fail(folder, QStringLiteral("не удалось создать папку"));
#ifndef Q_OS_WIN
    ::chmod(QFile::encodeName(folder).constData(), 0700);
#else
    QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
#endif
}

void narrowPermissions(const QString &path)
{
    const QFileDevice::Permissions others =
        QFile::ReadGroup | QFile::WriteGroup | QFile::ExeGroup | QFile::ReadOther | QFile::WriteOther | QFile::ExeOther;
    // Permissions are rewritten only when some group or other bit is set, and then to exactly
    // owner read and write.
    if (QFile::permissions(path) & others)
        QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner);
}

SecretBytes pemOf(EVP_PKEY *key, const QString &path)
{
    // The PEM is written unencrypted into a secure-memory BIO, then copied into SecretBytes. The
    // BIO's buffer is released by BIO_free when bio leaves scope.
    std::unique_ptr<BIO, BioFree> bio(BIO_new(BIO_s_secmem()));
    if (!bio || PEM_write_bio_PrivateKey(bio.get(), key, nullptr, nullptr, 0, nullptr, nullptr) != 1)
        fail(path, QStringLiteral("не удалось записать ключ"));
    char *data = nullptr;
    const long size = BIO_get_mem_data(bio.get(), &data);
    SecretBytes pem;
    pem.bytes = QByteArray(data, qsizetype(size));
    return pem;
}

Pkey keyFromPem(const QByteArray &pem, const QString &path)
{
    std::unique_ptr<BIO, BioFree> bio(BIO_new_mem_buf(pem.constData(), int(pem.size())));
    Pkey key(bio ? PEM_read_bio_PrivateKey(bio.get(), nullptr, nullptr, nullptr) : nullptr);
    // A PEM that parses but holds another key type is refused just like one that fails to parse.
    if (!key || EVP_PKEY_get_id(key.get()) != EVP_PKEY_ED25519)
        fail(path, QStringLiteral("файл не содержит ключа Ed25519"));
    return key;
}

// Writes the new key under a temporary name (owner-only from its creation) and links it to the
// final name, which fails when another process put its key there first.
void placeNewKey(const QString &path, const QByteArray &pem)
{
    // The temporary name carries the process id, so processes creating the key at once write
    // separate files. A leftover of the same name is unlinked first, because O_EXCL would refuse
    // it.
    const QString temp = path + QStringLiteral(".%1.new").arg(QCoreApplication::applicationPid());
#ifndef Q_OS_WIN
    const QByteArray tempName = QFile::encodeName(temp);
    ::unlink(tempName.constData());
    const int fd = ::open(tempName.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0)
        fail(path, QString::fromLocal8Bit(std::strerror(errno)));
    // The file is synced before it is linked, so the final name never points at bytes not yet on
    // disk.
    const bool written = ::write(fd, pem.constData(), size_t(pem.size())) == pem.size() && ::fsync(fd) == 0;
    ::close(fd);
    if (!written) {
        ::unlink(tempName.constData());
        fail(path, QStringLiteral("не удалось записать файл"));
    }
    // link fails with EEXIST when another process placed its key first. That is not treated as an
    // error, since loadOrCreate then reads the winner's file. errno is saved before unlink can
    // change it, and the temporary name is removed in every case.
    const int linked = ::link(tempName.constData(), QFile::encodeName(path).constData());
    const int error = errno;
    ::unlink(tempName.constData());
    if (linked != 0 && error != EEXIST)
        fail(path, QString::fromLocal8Bit(std::strerror(error)));
#else
    QFile file(temp);
    if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly))
        fail(path, file.errorString());
    file.setPermissions(QFile::ReadOwner | QFile::WriteOwner);
    const bool written = file.write(pem) == pem.size();
    file.close();
    // QFile::rename does not replace an existing file. When another process got there first, the
    // rename fails and the temporary copy is removed.
    if (!written || !QFile::rename(temp, path))
        QFile::remove(temp);
#endif
}

QByteArray readKeyFile(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        fail(path, file.errorString());
    // The size is checked before reading, and the read itself is also capped at the same limit.
    if (file.size() > kKeyFileMaxBytes)
        fail(path, QStringLiteral("файл слишком велик для ключа"));
    return file.read(kKeyFileMaxBytes);
}

} // namespace

struct WorkstationKey::Impl {
    Pkey key;
};

WorkstationKey::WorkstationKey(std::unique_ptr<Impl> impl) : m_impl(std::move(impl)) {}
WorkstationKey::WorkstationKey(WorkstationKey &&) noexcept = default;
WorkstationKey &WorkstationKey::operator=(WorkstationKey &&) noexcept = default;
WorkstationKey::~WorkstationKey() = default;

WorkstationKey WorkstationKey::loadOrCreate(const QString &path)
{
    const QString folder = QFileInfo(path).absolutePath();
    // Only a missing file leads to generation. An existing file that is unreadable or holds the
    // wrong key makes the later read throw instead of being replaced.
    if (!QFileInfo::exists(path)) {
        makeOwnerOnlyFolder(folder);
        Pkey fresh(EVP_PKEY_Q_keygen(nullptr, nullptr, "ED25519"));
        if (!fresh)
            fail(path, QStringLiteral("не удалось создать ключ"));
        const SecretBytes pem = pemOf(fresh.get(), path);
        placeNewKey(path, pem.bytes);
    }
    // Runs for new and existing files alike, so a file found with wider permissions is narrowed
    // before it is read.
    narrowPermissions(path);
    const SecretBytes pem{readKeyFile(path)};
    auto impl = std::make_unique<Impl>();
    impl->key = keyFromPem(pem.bytes, path);
    return WorkstationKey(std::move(impl));
}

QByteArray WorkstationKey::publicKeyHex() const
{
    unsigned char raw[kPublicKeyBytes];
    size_t size = sizeof raw;
    // A failure gives an empty result rather than an exception. On success, 32 bytes become 64 hex
    // digits.
    if (EVP_PKEY_get_raw_public_key(m_impl->key.get(), raw, &size) != 1)
        return {};
    return QByteArray(reinterpret_cast<const char *>(raw), qsizetype(size)).toHex();
}

QByteArray WorkstationKey::signHex(const QByteArray &message) const
{
    std::unique_ptr<EVP_MD_CTX, MdCtxFree> ctx(EVP_MD_CTX_new());
    unsigned char signature[kSignatureBytes];
    size_t size = sizeof signature;
    // Ed25519 signs in one shot with no separate digest, hence the null digest type and
    // EVP_DigestSign over the whole message. The 64-byte signature becomes 128 hex digits.
    if (!ctx || EVP_DigestSignInit(ctx.get(), nullptr, nullptr, nullptr, m_impl->key.get()) != 1
        || EVP_DigestSign(ctx.get(), signature, &size, reinterpret_cast<const unsigned char *>(message.constData()),
                          size_t(message.size()))
               != 1)
        throw VesotrekError(QStringLiteral("Не удалось подписать контрольную точку журнала действий"));
    return QByteArray(reinterpret_cast<const char *>(signature), qsizetype(size)).toHex();
}

bool WorkstationKey::verify(const QByteArray &publicKeyHex, const QByteArray &message, const QByteArray &signatureHex)
{
    const QByteArray publicKey = QByteArray::fromHex(publicKeyHex);
    const QByteArray signature = QByteArray::fromHex(signatureHex);
    // Lengths are checked after hex decoding, so a truncated key or signature returns false
    // without reaching OpenSSL.
    if (publicKey.size() != qsizetype(kPublicKeyBytes) || signature.size() != qsizetype(kSignatureBytes))
        return false;
    Pkey key(EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr,
                                         reinterpret_cast<const unsigned char *>(publicKey.constData()),
                                         size_t(publicKey.size())));
    std::unique_ptr<EVP_MD_CTX, MdCtxFree> ctx(EVP_MD_CTX_new());
    // A failure to build the key or the context counts as an invalid signature and returns false;
    // it never throws.
    if (!key || !ctx || EVP_DigestVerifyInit(ctx.get(), nullptr, nullptr, nullptr, key.get()) != 1)
        return false;
    return EVP_DigestVerify(ctx.get(), reinterpret_cast<const unsigned char *>(signature.constData()),
                            size_t(signature.size()), reinterpret_cast<const unsigned char *>(message.constData()),
                            size_t(message.size()))
           == 1;
}

QString WorkstationKey::defaultPath()
{
    return keysFolder() + QStringLiteral("audit-ed25519.pem");
}
