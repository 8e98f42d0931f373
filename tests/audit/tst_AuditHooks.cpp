#include "audit/AuditTrail.h"
#include "audit/ScaleHistory.h"
#include "base/Clock.h"
#include "base/Log.h"
#include "catalogue/CatalogueSpreadsheet.h"
#include "catalogue/Goods.h"
#include "catalogue/Operators.h"
#include "db/Database.h"
#include "db/Statement.h"
#include "journal/Statistics.h"
#include "scales/Upload.h"
#include "scales/UploadHttp.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonObject>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTest>

#include "SimScale.h"
#include "TestSupport.h"

#include <memory>

namespace {

// Both callbacks do nothing, so SaveToScales can run without any UI; the test reads the outcome
// from the trail instead.
class SilentView : public UploadView
{
public:
    void showNoScales() override {}
    void showNoneTicked() override {}
};

// The store returns events newest first; after the reverse, index 0 is the oldest, so
// uploads.at(0) is the first upload made.
QList<AuditEvent> eventsOf(AuditKind kind)
{
    AuditFilter filter;
    filter.kind = kind;
    QList<AuditEvent> events = Audit::trail()->store().events(filter);
    std::reverse(events.begin(), events.end()); // oldest first
    return events;
}

} // namespace

// The units that do the work record it: the upload, the catalogue writes, the nominals.
class TestAuditHooks : public QObject
{
    Q_OBJECT

    std::unique_ptr<TempAppData> m_appData;
    QString m_folder;
    QSqlDatabase m_db;

    // Runs one statement with its bound values on the "hooks" connection.
    void exec(const QString &statement, const QVariantList &bound = {}) { Db::run(m_db, statement, bound); }

private slots:
    void init()
    {
        m_appData = std::make_unique<TempAppData>();
        m_folder = m_appData->dataFolder(1);
        QVERIFY(QDir().mkpath(m_folder));
        Log::configure(m_folder, true);
        // The connection name is removed in cleanup only after m_db has been reset to an empty
        // handle; otherwise Qt reports the connection as still in use.
        m_db = QSqlDatabase::addDatabase("QSQLITE", "hooks");
        m_db.setDatabaseName(":memory:");
        QVERIFY(m_db.open());
        // Every table is created before the trail opens, so the work functions find their schema.
        for (const auto &table : Db::tables())
            exec(QString::fromLatin1(table.createStatement));
        Audit::openWorkstationTrail(1);
    }

    void cleanup()
    {
        Audit::closeTrail();
        m_db.close();
        m_db = QSqlDatabase();
        QSqlDatabase::removeDatabase("hooks");
        // The log is pointed away from the folder before TempAppData is reset.
        Log::configure(QString(), true);
        m_appData.reset();
    }

    // The hashes in the trail are those of the bytes the scale received, file by file; what the
    // trail kept shows the rows as sent; a scale that did not answer is recorded as a failure.
    void uploadLogsWhatTheScaleReceived()
    {
        // The simulator runs with scale code 7; the second scale row gets code 8.
        SimScale sim({"--no-udp", "--code", "7"});
        QVERIFY2(sim.start(), qPrintable(sim.errorText()));
        // Port 5001 on an unused address: nothing there answers, so this scale stands for one that
        // is down.
        const QString down = SimScale::unusedAddress() + QStringLiteral(":5001");
        // Both rows are marked used and take every goods row ("<Все>").
        exec("INSERT INTO scales (used, usedForRegs, connection, scalesCode, activeGoods) VALUES (1, 0, ?, '7', ?)",
             {sim.connection(), QStringLiteral("<Все>")});
        exec("INSERT INTO scales (used, usedForRegs, connection, scalesCode, activeGoods) VALUES (1, 0, ?, '8', ?)",
             {down, QStringLiteral("<Все>")});
        // 120 goods rows with codes 1 to 120, named "Товар 1" to "Товар 120".
        for (int i = 1; i <= 120; ++i)
            exec("INSERT INTO packTable (isDefault, code, name, nameLowerCase, minGr, maxGr, tareGr) "
                 "VALUES (0, ?, ?, '', '100', '200', '5')",
                 {QString::number(i), QStringLiteral("Товар %1").arg(i)});
        UploadContext context;
        context.db = m_db;
        context.dataFolder = m_folder;
        context.mode = WorkMode::UploadGoods;
        // Both the client and the probe come from the real HTTP functions, so the upload really
        // reaches the simulator.
        context.makeClient = [] { return makeUploadHttpClient(); };
        context.probe = [](const QString &connection) {
            ProbeAnswer answer = ProbeForUpload(connection);
            return answer;
        };
        SilentView view;
        // Taken before the upload, so a lookup one second earlier than this must find nothing.
        const QDateTime before = QDateTime::currentDateTime();
        SaveToScales(context, view);

        // Two upload events, one for each scale row: the reachable scale 7 first, then the one
        // that is down.
        const QList<AuditEvent> uploads = eventsOf(AuditKind::Upload);
        QCOMPARE(uploads.size(), 2);
        const AuditEvent &sent = uploads.at(0);
        QCOMPARE(sent.scale, sim.connection());
        QCOMPARE(sent.scaleCode, QStringLiteral("7"));
        const QJsonObject details = sent.detailsObject();
        QCOMPARE(details.value("ok").toBool(), true);
        QCOMPARE(details.value("catalogue").toString(), QStringLiteral("goods"));
        QCOMPARE(details.value("status").toInt(), 200);
        const QJsonArray files = details.value("files").toArray();
        const QList<QPair<QString, QByteArray>> received = sim.postedFiles();
        // The simulator received 3 files. The trail lists the same number, in the same order, each
        // with the file name and the SHA-256 of the exact bytes received.
        QCOMPARE(received.size(), 3);
        QCOMPARE(files.size(), received.size());
        for (int i = 0; i < files.size(); ++i) {
            QCOMPARE(files.at(i)["name"].toString(), received.at(i).first);
            QCOMPARE(files.at(i)["sha256"].toString().toLatin1(), Audit::sha256Hex(received.at(i).second));
        }
        // The down scale's event has ok false, an empty files array and the failure text "no
        // answer".
        const QJsonObject failed = uploads.at(1).detailsObject();
        QCOMPARE(uploads.at(1).scale, down);
        QCOMPARE(failed.value("ok").toBool(), false);
        QCOMPARE(failed.value("files").toArray().size(), 0);
        QCOMPARE(failed.value("failure").toString(), QStringLiteral("no answer"));

        // What was on the scale: the 120 goods rows as sent, by address or by code.
        const QDateTime after = QDateTime::currentDateTime().addSecs(1);
        // Looking up by the simulator's address and by its code "7" must both give the same sent
        // catalogue.
        for (const QString &name : {sim.address(), QStringLiteral("7")}) {
            const std::optional<SentCatalogue> onScale =
                ScaleHistory::lastSentBefore(Audit::trail()->store(), name, after);
            QVERIFY(onScale);
            int rows = 0;
            for (const SentFile &file : onScale->files) {
                QVERIFY2(file.problem.isEmpty(), qPrintable(file.problem));
                QVERIFY(file.columns.contains("code"));
                rows += int(file.rows.size());
            }
            // The rows of all files add up to the 120 goods, every file has a code column, and the
            // first row of the first file is "Товар 1".
            QCOMPARE(rows, 120);
            QCOMPARE(onScale->files.first().rows.first().at(onScale->files.first().columns.indexOf("name")),
                     QStringLiteral("Товар 1"));
        }
        QVERIFY(!ScaleHistory::lastSentBefore(Audit::trail()->store(), sim.address(), before.addSecs(-1)));
        QVERIFY(!ScaleHistory::lastSentBefore(Audit::trail()->store(), down, after)); // nothing reached it
        // After all of the above, the whole chain still verifies.
        QVERIFY(Audit::trail()->verify().ok());
    }

    // A change carries the old and the new values and names the fields that changed; a delete
    // keeps what was deleted; an operator's PIN never reaches the trail.
    void catalogueEditCarriesOldAndNew()
    {
        // The goods row holds code 1043 with minGr 480, maxGr 520 and tareGr 10.
        const qint64 id = Goods::insert(m_db, {0, "1043", "Сыр", "480", "520", "10"});
        // Only minGr changes, 480 to 490, so the change lists just that one field.
        Goods::update(m_db, {id, "1043", "Сыр", "490", "520", "10"});
        Goods::update(m_db, {id, "1043", "Сыр", "490", "520", "10"}); // saved unchanged: nothing to record
        // The delete keeps the last values, so its old minGr is 490.
        Goods::remove(m_db, {id});
        const QList<AuditEvent> created = eventsOf(AuditKind::CatalogueCreated);
        const QList<AuditEvent> changed = eventsOf(AuditKind::CatalogueChanged);
        const QList<AuditEvent> deleted = eventsOf(AuditKind::CatalogueDeleted);
        QCOMPARE(created.size(), 1);
        QCOMPARE(changed.size(), 1);
        QCOMPARE(deleted.size(), 1);
        QCOMPARE(created.first().detailsObject()["new"].toObject()["code"].toString(), QStringLiteral("1043"));
        const QJsonObject change = changed.first().detailsObject();
        QCOMPARE(change["catalogue"].toString(), QStringLiteral("goods"));
        QCOMPARE(change["old"].toObject()["minGr"].toString(), QStringLiteral("480"));
        QCOMPARE(change["new"].toObject()["minGr"].toString(), QStringLiteral("490"));
        QCOMPARE(change["fields"].toArray(), QJsonArray({"minGr"}));
        QCOMPARE(deleted.first().detailsObject()["old"].toObject()["minGr"].toString(), QStringLiteral("490"));

        // PIN 4711, then 9876. The change only records pinChanged true, and no event's details
        // contain either PIN.
        const qint64 op = Operators::insert(m_db, {0, "7", "Иванов", "4711"});
        Operators::update(m_db, {op, "7", "Иванов", "9876"});
        // Two changes by now: the goods change and the operator change.
        const QList<AuditEvent> operatorChange = eventsOf(AuditKind::CatalogueChanged);
        QCOMPARE(operatorChange.size(), 2);
        QCOMPARE(operatorChange.last().detailsObject()["new"].toObject()["pinChanged"].toBool(), true);
        AuditFilter all;
        for (const AuditEvent &event : Audit::trail()->store().events(all))
            QVERIFY2(!event.details.contains("4711") && !event.details.contains("9876"), qPrintable(event.details));
    }

    // A spreadsheet import is one event with the file's hash and the rows taken, not one per row.
    void catalogueImportIsOneEvent()
    {
        const QString path = fixturePath(QStringLiteral("spreadsheets/goods_valid.xlsx"));
        // The fixture import must store rows without writing one CatalogueCreated per row; a
        // single CatalogueImported holds the stored row count and the file's SHA-256.
        const CatalogueSpreadsheet::ImportResult result = ImportGoodsSpreadsheet(m_db, path);
        QVERIFY(result.changed);
        QCOMPARE(eventsOf(AuditKind::CatalogueCreated).size(), 0);
        const QList<AuditEvent> imports = eventsOf(AuditKind::CatalogueImported);
        QCOMPARE(imports.size(), 1);
        const QJsonObject details = imports.first().detailsObject();
        QCOMPARE(details["rows"].toInt(), result.stored);
        QCOMPARE(details["sha256"].toString().toLatin1(), Audit::fileSha256(path));
    }

    void nominalSetRecordsOldAndNew()
    {
        // Four calls with one repeat give 3 events: none to 500 (old null), 500 to 450, and 450 to
        // none (new null).
        const NominalStore store(m_folder);
        store.set("1043", 500);
        store.set("1043", 500); // the same value again: nothing new
        store.set("1043", 450);
        store.set("1043", std::nullopt);
        const QList<AuditEvent> events = eventsOf(AuditKind::NominalSet);
        QCOMPARE(events.size(), 3);
        QVERIFY(events.at(0).detailsObject()["old"].isNull());
        QCOMPARE(events.at(1).detailsObject()["old"].toInt(), 500);
        QCOMPARE(events.at(1).detailsObject()["new"].toInt(), 450);
        QVERIFY(events.at(2).detailsObject()["new"].isNull());
    }
};

QTEST_GUILESS_MAIN(TestAuditHooks)
#include "tst_AuditHooks.moc"
