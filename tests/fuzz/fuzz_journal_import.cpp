// A journal file imported into a database made the program's way (the start-up's own schema).

#include "base/Progress.h"
#include "db/Database.h"
#include "journal/JournalImport.h"

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>

#include <cstdint>

namespace {

// Built once per process and never deleted, so the folder and the open connection last across
// every input.
struct Setup {
    QTemporaryDir dir;
    QString folder;
    QString journal;
    QSqlDatabase db;
};
Setup *setup = nullptr;

} // namespace

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    // Qt SQL needs a QCoreApplication instance, and being static it lives as long as the process.
    static QCoreApplication app(*argc, *argv);
    setup = new Setup;
    setup->folder = setup->dir.path() + QLatin1Char('/');
    setup->journal = setup->folder + QStringLiteral("reportTable1.json");
    Db::CreateDatabase(setup->folder);
    setup->db = Db::openMainConnection(setup->folder);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    {
        // The input is truncated into a fixed file name each time, so no bytes from a longer
        // earlier input remain. It is then decoded from memory and imported from the file; only
        // crashes count.
        QFile file(setup->journal);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            return 0;
        file.write(reinterpret_cast<const char *>(data), qint64(size));
    }
    SilentProgress progress;
    (void)decodeJournalBytes(QByteArray(reinterpret_cast<const char *>(data), qsizetype(size)));
    (void)ImportJournalFile(setup->db, setup->journal, progress);
    return 0;
}
