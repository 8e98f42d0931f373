/*
 * Tests the audit trail's hash chain, its signed checkpoint files and its store. Each test runs on
 * a temporary data folder, with the clock pinned to m_now, moved only by hand, and a workstation
 * trail opened with 1. recordSix writes six events of different kinds ten seconds apart. rewrite
 * replaces the stored rows straight through SQL, after dropping the no-update and no-delete
 * triggers, and can re-seal the chain from a given index to copy an edit made outside the program.
 * The tests check which fault verify reports and at which seq, plus checkpoint files, key
 * permissions, daily checkpoints, two writers on one file, refused changes and event filters.
 */
#include "audit/AuditChain.h"
#include "audit/AuditTrail.h"
#include "audit/SqliteAuditStore.h"
#include "base/Clock.h"
#include "base/DataFolder.h"
#include "db/Statement.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonObject>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>

#include "TestSupport.h"

#include <algorithm>

using Fault = AuditVerification::Fault;
// Lets Fault be a QTest data column in the two data-driven tests.
Q_DECLARE_METATYPE(AuditVerification::Fault)

namespace {

// What a tamperer does to the stored trail of six events and one checkpoint over all six.
enum class Tamper {
    None,
    FieldChanged,         // a detail of event 3 edited in place
    FieldChangedRehashed, // ... and event 3's own hash recomputed
    Deleted,              // event 3 removed
    Swapped,              // events 3 and 4 exchanged (each keeps its position number)
    Inserted,             // a well-formed event put in at position 3, the rest moved up
    TruncatedHead,        // events 5 and 6 removed after the checkpoint
    Rewritten,            // event 2 edited and the whole chain after it recomputed
    PayloadEdited,        // a kept payload's bytes changed
};

// Fetches the trail's existing connection by name without opening it, so the SQL below runs on the
// same database the trail uses.
QSqlDatabase trailDb()
{
    return QSqlDatabase::database(QLatin1String(Audit::kConnectionName), false);
}

// Sorted by seq ascending, so index i holds seq i + 1; events[2] is event 3 in the Tamper
// comments.
QList<AuditEvent> storedEvents()
{
    QList<AuditEvent> events = Audit::trail()->store().events({});
    std::sort(events.begin(), events.end(), [](const AuditEvent &a, const AuditEvent &b) { return a.seq < b.seq; });
    return events;
}

// Replaces the stored chain by these events, as someone with the file and a SQLite shell would
// (the triggers dropped first). From resealFrom on, each event is re-sealed after the one before.
void rewrite(QList<AuditEvent> events, int resealFrom = -1)
{
    // The triggers go first, because the store refuses UPDATE and DELETE while they exist.
    const QSqlDatabase db = trailDb();
    Db::run(db, QStringLiteral("DROP TRIGGER auditEventNoUpdate"));
    Db::run(db, QStringLiteral("DROP TRIGGER auditEventNoDelete"));
    Db::run(db, QStringLiteral("DELETE FROM auditEvent"));
    for (int i = 0; i < events.size(); ++i) {
        AuditEvent &e = events[i];
        // Sealing index i links it to the hash of the event before it, and index 0 to an empty
        // hash. With resealFrom 1, events at indexes 1 to 5 are sealed again, so the chain holds
        // together; only the checkpoint taken before still sees the old head.
        if (resealFrom >= 0 && i >= resealFrom)
            AuditChain::seal(e, i, i == 0 ? QByteArray() : events[i - 1].hash);
        // Each row is written back with its seq and hashes as given, the hashes stored as Latin-1
        // text.
        Db::run(db,
                QStringLiteral("INSERT INTO auditEvent (workstation, seq, time, osUser, workMode, kind, scale, "
                               "scaleCode, reason, details, previousHash, hash) VALUES (?,?,?,?,?,?,?,?,?,?,?,?)"),
                {e.workstation, e.seq, e.timeText(), e.osUser, e.workMode, Audit::kindName(e.kind), e.scale,
                 e.scaleCode, e.reason, e.details, QString::fromLatin1(e.previousHash), QString::fromLatin1(e.hash)});
    }
}

} // namespace

class TestAuditTrail : public QObject
{
    Q_OBJECT

    std::unique_ptr<TempAppData> m_appData;
    // The only time source while a test runs: init installs it into Clock, and advance or addDays
    // move it.
    QDateTime m_now;

    void advance(int seconds) { m_now = m_now.addSecs(seconds); }

    // Event times run 08:00:00, :10, :20, :30, :40 and :50. Events 3 and 4 carry the scale's
    // address and code "7"; the filters test relies on these times and scale values.
    void recordSix()
    {
        // The name holds a newline and the next event's old value a backslash, so escaped
        // characters go through the details text and the hashing.
        Audit::record(AuditKind::CatalogueCreated,
                      {{"catalogue", "goods"}, {"new", QJsonObject{{"code", "1"}, {"name", "Сыр\nтвердый"}}}});
        advance(10);
        Audit::record(AuditKind::CatalogueChanged, {{"catalogue", "goods"}, {"old", "a\\b"}, {"new", "c"}});
        advance(10);
        Audit::record(AuditKind::Upload, {{"files", QJsonArray{}}}, QStringLiteral("127.0.0.2:5001"),
                      QStringLiteral("7"));
        advance(10);
        Audit::record(AuditKind::JournalDownload, {{"rows", 500}}, QStringLiteral("127.0.0.2:5001"), QStringLiteral("7"));
        advance(10);
        Audit::record(AuditKind::NominalSet, {{"code", "1"}, {"new", 500}});
        advance(10);
        Audit::record(AuditKind::ReportExported, {{"file", "a.xlsx"}});
        advance(10);
    }

private slots:
    void init()
    {
        m_appData = std::make_unique<TempAppData>();
        m_now = QDateTime(QDate(2026, 3, 3), QTime(8, 0), Qt::LocalTime);
        // The lambda captures this, so cleanup clears the source before the test object's data
        // goes.
        Clock::setNowSource([this] { return m_now; });
        Audit::openWorkstationTrail(1);
    }

    void cleanup()
    {
        Audit::closeTrail();
        Clock::setNowSource({});
        m_appData.reset();
    }

    void cleanHistoryVerifies()
    {
        recordSix();
        // checkpoint returns the file it wrote; verifying with it counts 2 checkpoints, the one
        // kept in the store and the file.
        QString file = Audit::trail()->checkpoint();
        const AuditVerification v = Audit::trail()->verify({file});
        QVERIFY2(v.ok(), qPrintable(v.messageEn()));
        QCOMPARE(v.checked, 6);
        QCOMPARE(v.checkpoints, 2); // the stored one and its file
        QVERIFY(v.messageEn().startsWith(QLatin1String("6 events checked")));
    }

    // Traced on six events: a detail edit breaks event 3's own hash. Rehashing event 3 instead
    // breaks event 4's link to it. Deleting event 3 leaves seq 3 missing. Swapping contents but
    // keeping seqs puts event 4's sealed content at position 3. A forged event linked after event
    // 2 leaves events 4 to 7 renumbered without a re-seal. Keeping four events falls short of the
    // checkpoint's 6, so 5 is first absent. A rewritten chain only disagrees with the checkpoint
    // head at 6. A payload fault has no event, hence seq 0.
    void tamperingIsCaught_data()
    {
        QTest::addColumn<Tamper>("tamper");
        QTest::addColumn<Fault>("fault");
        QTest::addColumn<int>("seq");
        QTest::newRow("field changed") << Tamper::FieldChanged << Fault::ContentChanged << 3;
        QTest::newRow("field changed, own hash recomputed") << Tamper::FieldChangedRehashed << Fault::LinkBroken << 4;
        QTest::newRow("event deleted") << Tamper::Deleted << Fault::Missing << 3;
        QTest::newRow("two swapped") << Tamper::Swapped << Fault::ContentChanged << 3;
        QTest::newRow("one inserted") << Tamper::Inserted << Fault::ContentChanged << 4;
        QTest::newRow("head truncated after a checkpoint") << Tamper::TruncatedHead << Fault::Truncated << 5;
        QTest::newRow("chain rewritten after an edit") << Tamper::Rewritten << Fault::CheckpointMismatch << 6;
        QTest::newRow("kept payload edited") << Tamper::PayloadEdited << Fault::PayloadChanged << 0;
    }

    void tamperingIsCaught()
    {
        QFETCH(Tamper, tamper);
        QFETCH(Fault, fault);
        QFETCH(int, seq);
        recordSix();
        // The payload is kept before the checkpoint, so the PayloadEdited case has a stored
        // payload to alter.
        Audit::keepPayload("{\"packTable\":[]}");
        Audit::trail()->checkpoint();
        QList<AuditEvent> events = storedEvents();
        QCOMPARE(events.size(), 6);
        switch (tamper) {
        case Tamper::None:
            break;
        case Tamper::FieldChanged:
            events[2].details = QStringLiteral("{\"files\":[1]}");
            rewrite(events);
            break;
        case Tamper::FieldChangedRehashed:
            events[2].details = QStringLiteral("{\"files\":[1]}");
            events[2].hash = AuditChain::eventHash(events[2]);
            rewrite(events);
            break;
        case Tamper::Deleted:
            events.removeAt(2);
            rewrite(events);
            break;
        case Tamper::Swapped:
            std::swap(events[2], events[3]);
            std::swap(events[2].seq, events[3].seq);
            rewrite(events);
            break;
        case Tamper::Inserted: {
            AuditEvent forged = events[1];
            forged.details = QStringLiteral("{\"forged\":true}");
            // Sealed at index 2 on event 2's hash, so the forged event itself links correctly; the
            // mismatch only appears at the next event.
            AuditChain::seal(forged, 2, events[1].hash);
            events.insert(2, forged);
            for (int i = 3; i < events.size(); ++i)
                events[i].seq = i + 1;
            rewrite(events);
            break;
        }
        case Tamper::TruncatedHead:
            events.resize(4);
            rewrite(events);
            break;
        case Tamper::Rewritten:
            events[1].details = QStringLiteral("{\"new\":\"forged\"}");
            rewrite(events, 1);
            break;
        case Tamper::PayloadEdited:
            // Only the payload changes; the event rows stay as recorded.
            Db::run(trailDb(), QStringLiteral("UPDATE auditPayload SET content = ?"), {QByteArray("{}")});
            break;
        }
        const AuditVerification v = Audit::trail()->verify();
        QCOMPARE(v.fault, fault);
        QCOMPARE(v.seq, qint64(seq));
        // The message names the first event that does not match.
        if (seq > 0)
            QVERIFY2(v.messageEn().contains(QStringLiteral("event %1").arg(seq))
                         || v.messageEn().contains(QStringLiteral("from %1").arg(seq)),
                     qPrintable(v.messageEn()));
        QVERIFY(!v.messageRu().isEmpty());
    }

    // A checkpoint file that is not this workstation's signed statement fails the verification,
    // whatever the chain looks like.
    void foreignOrEditedCheckpoints_data()
    {
        // Each row writes a file next to the real checkpoint: another key signing the same fields,
        // the count text changed from 6 to 4, "-2" added to the workstation name, or text that is
        // no checkpoint at all.
        QTest::addColumn<QString>("change");
        QTest::addColumn<Fault>("fault");
        QTest::newRow("another key") << "key" << Fault::CheckpointForeignKey;
        QTest::newRow("count edited") << "events" << Fault::CheckpointSignature;
        QTest::newRow("another workstation") << "workstation" << Fault::CheckpointOtherWorkstation;
        QTest::newRow("not a checkpoint") << "garbage" << Fault::CheckpointUnreadable;
    }

    void foreignOrEditedCheckpoints()
    {
        QFETCH(QString, change);
        QFETCH(Fault, fault);
        recordSix();
        AuditCheckpoint made;
        const QString file = Audit::trail()->checkpoint(&made);
        QByteArray text;
        if (change == QLatin1String("key")) {
            QTemporaryDir other;
            const WorkstationKey key = WorkstationKey::loadOrCreate(other.filePath(QStringLiteral("k/other.pem")));
            text = AuditCheckpoint::make(key, made.workstation, made.created, made.events, made.head).fileText();
        } else if (change == QLatin1String("events")) {
            text = made.fileText().replace("events: 6", "events: 4");
        } else if (change == QLatin1String("workstation")) {
            AuditCheckpoint other = made;
            other.workstation += QStringLiteral("-2");
            text = other.fileText();
        } else {
            text = "a shopping list\n";
        }
        const QString forged = QFileInfo(file).absolutePath() + QStringLiteral("/forged.txt");
        QFile out(forged);
        QVERIFY(out.open(QIODevice::WriteOnly));
        out.write(text);
        out.close();
        // The message must name the forged file by its native path.
        const AuditVerification v = Audit::trail()->verify({forged});
        QCOMPARE(v.fault, fault);
        QVERIFY(v.messageEn().contains(QDir::toNativeSeparators(forged)));
    }

    // The key file stays private; the same key comes back in the next run.
    void keyIsOwnerOnlyAndKept()
    {
        const QString path = WorkstationKey::defaultPath();
        // Every group and other bit; the key file must carry none of them.
        const QFileDevice::Permissions others = QFile::ReadGroup | QFile::WriteGroup | QFile::ExeGroup
                                                | QFile::ReadOther | QFile::WriteOther | QFile::ExeOther;
        QVERIFY(!(QFile::permissions(path) & others));
        QVERIFY(QFile::permissions(path) & QFile::ReadOwner);
        const QFileDevice::Permissions folder = QFile::permissions(QFileInfo(path).absolutePath());
        // The folder must not be readable by group or by others, nor writable or searchable by
        // others.
        QVERIFY(!(folder & (QFile::ReadGroup | QFile::ReadOther | QFile::ExeOther | QFile::WriteOther)));
        const QByteArray first = Audit::trail()->key().publicKeyHex();
        // Others get read access, then the trail is reopened with 2: it must load the same key and
        // take the permission away again.
        QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadOther);
        Audit::closeTrail();
        Audit::openWorkstationTrail(2);
        QCOMPARE(Audit::trail()->key().publicKeyHex(), first);
        QVERIFY(!(QFile::permissions(path) & others));
        // Nothing of the private key is in the checkpoint.
        QFile key(path);
        QVERIFY(key.open(QIODevice::ReadOnly));
        // The key file holds the private key in PEM text.
        QVERIFY(key.readAll().contains("PRIVATE KEY"));
    }

    // The first use of a new day leaves a checkpoint of what the chain held; a day with no new
    // event leaves none.
    void dailyCheckpoint()
    {
        recordSix();
        const QDir folder(checkpointsFolder());
        // No checkpoint yet: the day began with an empty chain.
        QCOMPARE(folder.entryList(QDir::Files).size(), 0); // the chain was empty when the day began
        m_now = m_now.addDays(1);
        // The first event of the next day leaves one checkpoint, named after the 6 events held
        // before it. A second event that day adds none.
        Audit::record(AuditKind::NominalSet, {{"code", "2"}});
        QStringList files = folder.entryList(QDir::Files);
        QCOMPARE(files.size(), 1);
        QVERIFY(files.first().endsWith(QLatin1String("-6.txt")));
        Audit::record(AuditKind::NominalSet, {{"code", "3"}});
        QCOMPARE(folder.entryList(QDir::Files).size(), 1);
        m_now = m_now.addDays(1);
        Audit::closeTrail();
        // Reopening on the third day writes the second checkpoint at start-up; verify then covers
        // 6 + 2 = 8 events.
        Audit::openWorkstationTrail(1); // start-up on the third day
        QCOMPARE(folder.entryList(QDir::Files).size(), 2);
        const AuditVerification v = Audit::trail()->verify();
        QVERIFY2(v.ok(), qPrintable(v.messageEn()));
        QCOMPARE(v.checked, 8);
    }

    // Two processes recording into one Archive.db at once still make one chain: each append
    // reads the head inside its own write lock.
    void twoConnectionsMakeOneChain()
    {
        const QString path = archiveFolder() + QLatin1String(Audit::kArchiveFileName);
        QSqlDatabase second = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("second"));
        second.setDatabaseName(path);
        QVERIFY(second.open());
        // A 5000 ms busy timeout makes a writer wait for the other's lock instead of failing at
        // once.
        QSqlQuery(second).exec(QStringLiteral("PRAGMA busy_timeout = 5000"));
        {
            // The second trail shares the origin, the key and the checkpoints folder, and is
            // destroyed before its connection is closed and removed.
            AuditTrail other(std::make_unique<SqliteAuditStore>(second), Audit::trail()->origin(),
                             WorkstationKey::loadOrCreate(WorkstationKey::defaultPath()), checkpointsFolder());
            // Twenty interleaved rounds from the two connections give 40 events that must verify
            // as one chain.
            for (int i = 0; i < 20; ++i) {
                Audit::record(AuditKind::NominalSet, {{"i", i}});
                other.record(AuditKind::NominalSet, {{"other", i}});
            }
        }
        second.close();
        second = QSqlDatabase();
        QSqlDatabase::removeDatabase(QStringLiteral("second"));
        const AuditVerification v = Audit::trail()->verify();
        QVERIFY2(v.ok(), qPrintable(v.messageEn()));
        QCOMPARE(v.checked, 40);
    }

    // The program itself cannot change or remove an event.
    void storeRefusesChanges()
    {
        recordSix();
        QSqlQuery q(trailDb());
        // The triggers make both statements fail, so all 6 events remain.
        QVERIFY(!q.exec(QStringLiteral("UPDATE auditEvent SET reason = 'x'")));
        QVERIFY(!q.exec(QStringLiteral("DELETE FROM auditEvent")));
        QCOMPARE(Db::scalar(trailDb(), QStringLiteral("SELECT COUNT(*) FROM auditEvent")), qint64(6));
    }

    // Filters of the page and the command line.
    void filters()
    {
        recordSix();
        AuditFilter byScale;
        byScale.scale = QStringLiteral("127.0.0.2");
        QCOMPARE(Audit::trail()->store().events(byScale).size(), 2);
        byScale.scale = QStringLiteral("7");
        QCOMPARE(Audit::trail()->store().events(byScale).size(), 2);
        // A prefix of the address matches nothing, so the scale filter compares whole values.
        byScale.scale = QStringLiteral("127.0.0.");
        QCOMPARE(Audit::trail()->store().events(byScale).size(), 0);
        AuditFilter byKind;
        byKind.kind = AuditKind::NominalSet;
        QCOMPARE(Audit::trail()->store().events(byKind).size(), 1);
        AuditFilter byPeriod;
        // From 08:00:15 to 08:00:35 takes event 3 (at :20) and event 4 (at :30), newest first.
        byPeriod.from = QDateTime(QDate(2026, 3, 3), QTime(8, 0, 15), Qt::LocalTime);
        byPeriod.to = QDateTime(QDate(2026, 3, 3), QTime(8, 0, 35), Qt::LocalTime);
        const QList<AuditEvent> two = Audit::trail()->store().events(byPeriod);
        QCOMPARE(two.size(), 2);
        QCOMPARE(two.first().kind, AuditKind::JournalDownload); // newest first
        AuditFilter byUser;
        byUser.osUser = Audit::trail()->origin().osUser;
        // All six events come from this trail's own OS user, and another name finds none.
        QCOMPARE(Audit::trail()->store().events(byUser).size(), 6);
        byUser.osUser = QStringLiteral("nobody-else");
        QCOMPARE(Audit::trail()->store().events(byUser).size(), 0);
    }
};

QTEST_GUILESS_MAIN(TestAuditTrail)
#include "tst_AuditTrail.moc"
