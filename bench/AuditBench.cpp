// The audit trail: recording events one by one as the program does (each its own exclusive
// write into Archive.db), and verifying a chain of a million events, each beside a plain SHA-256
// of the same canonical bytes.

#include "Bench.h"

#include "audit/AuditChain.h"
#include "audit/AuditTrail.h"
#include "audit/Sha256.h"
#include "audit/SqliteAuditStore.h"
#include "base/DataFolder.h"
#include "db/SqliteRaw.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSqlDatabase>
#include <QTemporaryDir>

namespace {

// The workstation folders of the run under a temporary LocalAppData.
class TempLocalAppData
{
public:
    TempLocalAppData() : m_previous(qgetenv("LocalAppData"))
    {
        qputenv("LocalAppData", QFile::encodeName(m_dir.path()));
    }
    ~TempLocalAppData() { qputenv("LocalAppData", m_previous); }

private:
    QTemporaryDir m_dir;
    QByteArray m_previous;
};

// An upload of three files to one scale: about the size of the events a shop records most.
QJsonObject uploadDetails(int i)
{
    QJsonArray files;
    for (int f = 1; f <= 3; ++f)
        files.append(QJsonObject{{"name", QStringLiteral("packTable000%1.json").arg(f)},
                                 {"sha256", QString::fromLatin1(Audit::sha256Hex(QByteArray::number(i * 3 + f)))},
                                 {"bytes", 9000 + f},
                                 {"kept", true}});
    return {{"catalogue", "goods"}, {"selection", "<Все>"}, {"ok", true},
            {"status", 200},        {"answer", "OK"},       {"files", files}};
}

// Hashes each text on its own with the chain's SHA-256, and gives the seconds spent.
double plainSha256Seconds(const QList<QByteArray> &texts)
{
    Sha256 sha;
    char digest[64];
    QElapsedTimer timer;
    timer.start();
    qint64 sink = 0;
    for (const QByteArray &text : texts) {
        sha.hex(std::string_view(text.constData(), size_t(text.size())), digest);
        sink += digest[0];
    }
    const double seconds = double(timer.nsecsElapsed()) / 1e9;
    if (sink == 42)
        std::fprintf(stderr, " ");
    return seconds;
}

void recordTenThousand()
{
    TempLocalAppData appData;
    Audit::openWorkstationTrail(1);
    constexpr int kEvents = 10000;
    Bench::Stopwatch watch;
    for (int i = 0; i < kEvents; ++i)
        Audit::record(AuditKind::Upload, uploadDetails(i), QStringLiteral("127.0.0.2:5001"), QStringLiteral("7"));
    const double wall = watch.wall();
    watch.report("audit_record_10k");
    QList<QByteArray> texts;
    texts.reserve(kEvents);
    QByteArray text;
    Audit::trail()->store().walk(Audit::trail()->origin().workstation, [&](const AuditRecordText &event) {
        AuditChain::canonicalText(event, text);
        texts.append(text);
        return true;
    });
    if (texts.size() != kEvents)
        std::fprintf(stderr, "audit_record_10k: %lld events stored\n", qlonglong(texts.size()));
    Bench::reportRatio("audit_record_10k", "sha256", wall / plainSha256Seconds(texts));
    Audit::closeTrail();
}

void verifyMillion()
{
    TempLocalAppData appData;
    Audit::openWorkstationTrail(1);
    AuditTrail &trail = *Audit::trail();
    constexpr int kEvents = 1000000;
    // The chain is written straight into the store in one transaction: recording a million
    // events one by one would take minutes and measures nothing new.
    QElapsedTimer build;
    build.start();
    QList<QByteArray> sample; // every tenth event's canonical text, for the yardstick
    {
        sqlite3 *raw = SqliteRaw::handle(QSqlDatabase::database(QLatin1String(Audit::kConnectionName)));
        SqliteRaw::Transaction transaction(raw);
        SqliteRaw::Statement insert(raw, "INSERT INTO auditEvent (workstation, seq, time, osUser, workMode, kind, scale, "
                                         "scaleCode, reason, details, previousHash, hash) VALUES "
                                         "(?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12)");
        const QDateTime start(QDate(2026, 1, 1), QTime(6, 0), Qt::UTC);
        QByteArray head;
        const QString details = QString::fromUtf8(QJsonDocument(uploadDetails(0)).toJson(QJsonDocument::Compact));
        for (int i = 0; i < kEvents; ++i) {
            AuditEvent event;
            event.time = start.addMSecs(qint64(i) * 30000);
            event.workstation = trail.origin().workstation;
            event.osUser = trail.origin().osUser;
            event.workMode = 1;
            event.kind = AuditKind::Upload;
            event.scale = QStringLiteral("127.0.0.2:5001");
            event.scaleCode = QStringLiteral("7");
            event.details = details;
            AuditChain::seal(event, i, head);
            head = event.hash;
            if (i % 10 == 0)
                sample.append(AuditChain::canonicalText(event));
            insert.bind(1, event.workstation);
            insert.bind(2, event.seq);
            insert.bind(3, event.timeText());
            insert.bind(4, event.osUser);
            insert.bind(5, qint64(1));
            insert.bind(6, Audit::kindName(event.kind));
            insert.bind(7, event.scale);
            insert.bind(8, event.scaleCode);
            insert.bind(9, event.reason);
            insert.bind(10, event.details);
            insert.bind(11, std::string_view(event.previousHash.constData(), size_t(event.previousHash.size())));
            insert.bind(12, std::string_view(event.hash.constData(), size_t(event.hash.size())));
            insert.run();
        }
        transaction.commit();
    }
    std::fprintf(stderr, "audit_verify_1m: chain of %d events written in %.1f s\n", kEvents,
                 double(build.nsecsElapsed()) / 1e9);
    trail.checkpoint();

    Bench::Stopwatch watch;
    const AuditVerification result = trail.verify();
    const double wall = watch.wall();
    watch.report("audit_verify_1m");
    if (!result.ok() || result.checked != kEvents)
        std::fprintf(stderr, "audit_verify_1m: %s\n", qPrintable(result.messageEn()));
    // The yardstick: the same bytes hashed with nothing else done (a tenth of them, times ten).
    Bench::reportRatio("audit_verify_1m", "sha256", wall / (plainSha256Seconds(sample) * 10));
    Audit::closeTrail();
}

} // namespace

VESOTREK_BENCHMARK("audit_record_10k", [] { recordTenThousand(); });
VESOTREK_BENCHMARK("audit_verify_1m", [] { verifyMillion(); });
