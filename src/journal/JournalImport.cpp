#include "journal/JournalImport.h"

#include "base/ChunkedProgress.h"
#include "base/HandOverQueue.h"
#include "base/Windows1251.h"

#include "journal/JournalStore.h"
#include "journal/JournalText.h"
#include "journal/Registration.h"
#include "db/SqliteRaw.h"
#include "scales/JsonReader.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>

#include <simdjson.h>

#include <algorithm>
#include <charconv>
#include <exception>
#include <memory>
#include <string>
#include <thread>
#include <unordered_set>
#include <vector>

using SqliteRaw::Statement;

namespace {

// Stripped-text field: the value's text form without double quotes, nothing unescaped.
void readStripped(JsonValue &value, std::string &out)
{
    switch (value.kind()) {
    case JsonKind::String:
        // The text form puts a backslash before each inner quote; the quote goes, the backslash stays.
        out.assign(value.utf8());
        std::replace(out.begin(), out.end(), '"', '\\');
        break;
    case JsonKind::Object:
    case JsonKind::Array:
        out = value.strippedText().toStdString();
        break;
    default:
        out.assign(value.literal());
        break;
    }
}

// Quoted-text field: the decoded string of a string value; empty for any other value.
void readQuoted(JsonValue &value, std::string &out)
{
    if (value.isString())
        out.assign(value.utf8());
    else
        out.clear();
}

// Reads one member of a registration element. Keys are compared exactly; unknown keys are
// ignored; a key met twice overwrites.
void readMember(std::string_view key, JsonValue &value, TRegistration &reg)
{
    switch (key.size()) {
    case 2:
        if (key == "id")
            reg.regId = value.integer(0);
        break;
    case 5:
        if (key == "minGr")
            reg.minGr = value.integer(0);
        else if (key == "maxGr")
            reg.maxGr = value.integer(0);
        break;
    case 6:
        if (key == "number")
            reg.number = value.integer(0);
        else if (key == "tareGr")
            reg.tareGr = value.integer(0);
        break;
    case 8:
        if (key == "datetime")
            readStripped(value, reg.date);
        else if (key == "packCode")
            readQuoted(value, reg.packCode);
        else if (key == "packName")
            readQuoted(value, reg.packName);
        else if (key == "weightGr")
            reg.weightGr = value.integer(0);
        break;
    case 10:
        if (key == "scalesCode")
            readStripped(value, reg.scalesCode);
        else if (key == "taskNumber")
            readQuoted(value, reg.taskNumber);
        break;
    case 12:
        if (key == "taskQuantity")
            reg.taskQuantity = value.integer(0);
        else if (key == "operatorCode")
            readQuoted(value, reg.operatorCode);
        else if (key == "operatorName")
            readQuoted(value, reg.operatorName);
        break;
    default:
        break;
    }
}

// The files are read and parsed on a second thread while the registrations read so far are
// stored: parsing one page and storing the previous one take about the same time, and the
// machine has a second core. The reader hands over pieces in file order, through a short queue,
// so memory stays a few pieces whatever the files hold; the pieces are handed back empty and
// reused, so their texts allocate nothing once the first pieces have grown to fit.
struct Piece {
    enum class Kind {
        Unreadable,    // the file could not be opened, or (perArray) was not a journal object
        ArrayStart,    // an array of `length` elements begins (perArray only)
        Registrations, // `count` registrations, read whole, in file order
        End,           // the end of the file: `ok` when its text was sound to the end
        Failed,        // the reader itself failed (out of memory): `error` is thrown on
    };
    Kind kind = Kind::Registrations;
    int file = 0;
    qint64 length = 0;
    std::vector<TRegistration> registrations;
    size_t count = 0;
    bool ok = false;
    bool badElement = false;
    std::exception_ptr error;
};

class FileReader
{
public:
    static constexpr size_t kPieceRegistrations = 512;
    static constexpr size_t kQueuedPieces = 8;

    FileReader(const QStringList &paths, bool perArray)
        : m_paths(paths), m_perArray(perArray), m_pieces(kQueuedPieces), m_thread([this] { run(); })
    {
    }
    ~FileReader()
    {
        m_pieces.stop();
        m_thread.join();
    }
    FileReader(const FileReader &) = delete;
    FileReader &operator=(const FileReader &) = delete;

    // The next piece; empty once every file has ended.
    std::unique_ptr<Piece> next() { return m_pieces.next(); }
    // A piece whose registrations have been stored, for the reader to fill again.
    void giveBack(std::unique_ptr<Piece> piece) { m_pieces.giveBack(std::move(piece)); }

private:
    struct Stopped {
    };

    void run()
    {
        try {
            for (int f = 0; f < m_paths.size(); ++f)
                readFile(f);
        } catch (const Stopped &) {
        } catch (...) {
            try {
                auto failed = std::make_unique<Piece>();
                failed->kind = Piece::Kind::Failed;
                failed->error = std::current_exception();
                push(std::move(failed));
            } catch (const Stopped &) {
            }
        }
        m_pieces.finish();
    }

    std::unique_ptr<Piece> take(Piece::Kind kind, int file)
    {
        std::unique_ptr<Piece> piece = m_pieces.spare();
        piece->kind = kind;
        piece->file = file;
        piece->count = 0;
        return piece;
    }

    void push(std::unique_ptr<Piece> piece)
    {
        if (!m_pieces.push(std::move(piece)))
            throw Stopped();
    }

    void readFile(int f)
    {
        QFile file(m_paths.at(f));
        if (!file.open(QIODevice::ReadOnly)) {
            push(take(Piece::Kind::Unreadable, f));
            return;
        }
        const QByteArray utf8 = decodeJournalBytes(file.readAll());
        file.close();

        std::vector<qint64> arrayLengths;
        if (m_perArray) {
            const bool ok = JsonVisitObject(utf8, [&](std::string_view, JsonValue &value) {
                if (value.kind() != JsonKind::Array)
                    return;
                qint64 count = 0;
                value.forEachElement([&](JsonValue &) { ++count; });
                arrayLengths.push_back(count);
            });
            if (!ok) {
                push(take(Piece::Kind::Unreadable, f));
                return;
            }
        }

        bool badElement = false;
        size_t arrayIndex = 0;
        std::unique_ptr<Piece> piece = take(Piece::Kind::Registrations, f);
        const auto handOver = [&] {
            if (piece->count > 0) {
                push(std::move(piece));
                piece = take(Piece::Kind::Registrations, f);
            }
        };
        const bool ok = JsonVisitObject(utf8, [&](std::string_view, JsonValue &value) {
            if (value.kind() != JsonKind::Array)
                return;
            if (m_perArray && arrayIndex < arrayLengths.size()) {
                handOver();
                std::unique_ptr<Piece> start = take(Piece::Kind::ArrayStart, f);
                start->length = arrayLengths[arrayIndex++];
                push(std::move(start));
            }
            value.forEachElement([&](JsonValue &element) {
                if (element.kind() != JsonKind::Object) {
                    badElement = true;
                    return;
                }
                if (piece->registrations.size() <= piece->count)
                    piece->registrations.resize(piece->count + 1);
                TRegistration &reg = piece->registrations[piece->count];
                ClearRegistration(reg);
                if (!element.forEachPair([&](std::string_view key, JsonValue &member) { readMember(key, member, reg); }))
                    return; // broken text: the whole file is dropped
                if (++piece->count == kPieceRegistrations)
                    handOver();
            });
        });
        handOver();
        piece->kind = Piece::Kind::End;
        piece->ok = ok;
        piece->badElement = badElement;
        push(std::move(piece));
    }

    const QStringList m_paths;
    const bool m_perArray;
    HandOverQueue<Piece> m_pieces;
    std::thread m_thread; // last: it starts once everything above is ready
};

class Importer
{
public:
    Importer(const QSqlDatabase &db, ImportResult &result, RegistrationSink *sink)
        : m_raw(SqliteRaw::handle(db)), m_result(result), m_sink(sink)
    {
    }

    ~Importer()
    {
        // An error half-way: keep what whole files stored, drop the file being read.
        if (m_inFile) {
            sqlite3_exec(m_raw, "ROLLBACK TO journalFile", nullptr, nullptr, nullptr);
            sqlite3_exec(m_raw, "RELEASE journalFile", nullptr, nullptr, nullptr);
            if (m_sink)
                m_sink->dropFile();
        }
        if (!m_inTransaction)
            return;
        // The sink keeps the same whole files; when it cannot, the journal gives them up too.
        try {
            if (m_sink)
                m_sink->commit();
        } catch (...) {
            sqlite3_exec(m_raw, "ROLLBACK", nullptr, nullptr, nullptr);
            return;
        }
        if (sqlite3_exec(m_raw, "COMMIT", nullptr, nullptr, nullptr) != SQLITE_OK) {
            sqlite3_exec(m_raw, "ROLLBACK", nullptr, nullptr, nullptr);
            if (m_sink)
                m_sink->undoLastCommit();
        }
    }

    // The journal and the lists are emptied inside the first transaction, so an import that
    // read nothing can give them back.
    void start()
    {
        begin();
        m_store.emplace(m_raw);
    }

    void abandon()
    {
        m_store.reset();
        SqliteRaw::exec(m_raw, "ROLLBACK");
        m_inTransaction = false;
    }

    // Imports the files in the order given. perArray: the progress restarts for every array
    // (the single-file import).
    void importFiles(const QStringList &paths, ChunkedProgress &bar, bool perArray)
    {
        FileReader reader(paths, perArray);
        while (std::unique_ptr<Piece> piece = reader.next()) {
            const QString name = QFileInfo(paths.at(piece->file)).fileName();
            switch (piece->kind) {
            case Piece::Kind::Failed:
                std::rethrow_exception(piece->error);
            case Piece::Kind::Unreadable:
                m_result.skippedFiles << name;
                break;
            case Piece::Kind::ArrayStart:
                beginFile();
                bar.restart(piece->length, QStringLiteral("Обработка данных..."));
                break;
            case Piece::Kind::Registrations:
                beginFile();
                storeAll(*piece, bar);
                break;
            case Piece::Kind::End:
                beginFile();
                storeAll(*piece, bar);
                endFile(name, piece->ok, piece->badElement);
                break;
            }
            reader.giveBack(std::move(piece));
        }
    }

    void finish() { commit(); }

private:
    // The sink commits first: the working journal is emptied at every start anyway, so a failure
    // between the two commits leaves the archive a step ahead, never behind (and the sink undoes
    // its step when the journal's COMMIT is refused).
    void commit()
    {
        if (m_sink)
            m_sink->commit();
        try {
            SqliteRaw::exec(m_raw, "COMMIT");
        } catch (...) {
            if (m_sink)
                m_sink->undoLastCommit();
            throw;
        }
        m_inTransaction = false;
    }

    void begin()
    {
        SqliteRaw::exec(m_raw, "BEGIN");
        m_inTransaction = true;
        m_rowsSinceCommit = 0;
    }

    // A file's rows go in under a savepoint, so that a file found broken half-way leaves nothing.
    void beginFile()
    {
        if (m_inFile)
            return;
        SqliteRaw::exec(m_raw, "SAVEPOINT journalFile");
        m_inFile = true;
        m_storedBefore = m_result.stored;
        m_refusedBefore = m_result.refused;
        m_store->beginFile();
        if (m_sink)
            m_sink->beginFile();
    }

    void endFile(const QString &name, bool ok, bool badElement)
    {
        if (ok) {
            SqliteRaw::exec(m_raw, "RELEASE journalFile");
            m_inFile = false;
            if (m_sink)
                m_sink->endFile();
            if (badElement)
                m_result.filesWithSkippedElements << name;
        } else {
            SqliteRaw::exec(m_raw, "ROLLBACK TO journalFile");
            SqliteRaw::exec(m_raw, "RELEASE journalFile");
            m_inFile = false;
            m_store->forgetFile();
            if (m_sink)
                m_sink->dropFile();
            m_rowsSinceCommit -= m_result.stored - m_storedBefore;
            m_result.stored = m_storedBefore;
            m_result.refused = m_refusedBefore;
            m_result.skippedFiles << name;
        }
        // Batches of about 100 000 rows: few commits, yet an import stopped half-way keeps them.
        if (m_rowsSinceCommit >= 100000) {
            commit();
            begin();
        }
    }

    void storeAll(const Piece &piece, ChunkedProgress &bar)
    {
        for (size_t i = 0; i < piece.count; ++i) {
            if (m_store->store(piece.registrations[i])) {
                if (m_sink)
                    m_sink->add(piece.registrations[i]);
                ++m_result.stored;
                ++m_rowsSinceCommit;
            } else {
                ++m_result.refused;
            }
            bar.advance();
        }
    }

    sqlite3 *m_raw;
    ImportResult &m_result;
    RegistrationSink *m_sink;
    std::optional<JournalStore> m_store;
    qint64 m_rowsSinceCommit = 0;
    qint64 m_storedBefore = 0;
    qint64 m_refusedBefore = 0;
    bool m_inTransaction = false;
    bool m_inFile = false;
};

// The number in "reportTable<number>.json", for ordering; names without one go last by name.
quint64 fileNumber(const QString &name, bool &ok)
{
    static const qsizetype prefix = qsizetype(qstrlen("reportTable"));
    qsizetype end = prefix;
    while (end < name.size() && name.at(end).isDigit())
        ++end;
    return name.mid(prefix, end - prefix).toULongLong(&ok);
}

} // namespace

QByteArray decodeJournalBytes(const QByteArray &bytes)
{
    if (bytes.startsWith("\xEF\xBB\xBF"))
        return bytes.mid(3);
    if (bytes.startsWith("\xFF\xFE"))
        return QStringDecoder(QStringDecoder::Utf16LE)(bytes.mid(2)).operator QString().toUtf8();
    if (bytes.startsWith("\xFE\xFF"))
        return QStringDecoder(QStringDecoder::Utf16BE)(bytes.mid(2)).operator QString().toUtf8();
    if (simdjson::validate_utf8(bytes.constData(), size_t(bytes.size())))
        return bytes;
    return Windows1251::toUtf8(bytes);
}

QStringList journalFilesOf(const QString &dataFolder)
{
    QDir dir(dataFolder);
    dir.setFilter(QDir::Files | QDir::Hidden | QDir::System);
    dir.setNameFilters({QStringLiteral("reportTable*")});
    dir.setSorting(QDir::Name | QDir::IgnoreCase);
    QStringList names = dir.entryList();
    std::stable_sort(names.begin(), names.end(), [](const QString &a, const QString &b) {
        bool okA = false, okB = false;
        const quint64 na = fileNumber(a, okA), nb = fileNumber(b, okB);
        if (okA != okB)
            return okA;
        return okA && na < nb;
    });
    QStringList paths;
    for (const QString &name : names)
        paths << dir.filePath(name);
    return paths;
}

QString skippedFilesMessage(const ImportResult &result)
{
    QString text;
    if (!result.skippedFiles.isEmpty())
        text += QStringLiteral("Файлы, которые не являются журналом взвешиваний, пропущены:\n")
                + result.skippedFiles.join(QLatin1Char('\n'));
    if (!result.filesWithSkippedElements.isEmpty()) {
        if (!text.isEmpty())
            text += QStringLiteral("\n\n");
        text += QStringLiteral("В файлах пропущены записи неверного формата:\n")
                + result.filesWithSkippedElements.join(QLatin1Char('\n'));
    }
    return text;
}

ImportResult ImportDownloadedJournals(const QSqlDatabase &db, const QString &dataFolder, qint64 estimate,
                                      Progress &progress, RegistrationSink *sink)
{
    ImportResult result;
    {
        Importer importer(db, result, sink);
        importer.start();
        ChunkedProgress bar(progress, estimate, QStringLiteral("Обработка данных..."));
        try {
            importer.importFiles(journalFilesOf(dataFolder), bar, false);
            importer.finish();
        } catch (...) {
            progress.hideProgressLater();
            throw;
        }
    }
    progress.hideProgressLater();
    return result;
}

ImportResult ImportJournalFile(const QSqlDatabase &db, const QString &path, Progress &progress, RegistrationSink *sink)
{
    return ImportJournalFiles(db, QStringList{path}, progress, sink);
}

ImportResult ImportJournalFiles(const QSqlDatabase &db, const QStringList &paths, Progress &progress,
                                RegistrationSink *sink)
{
    ImportResult result;
    {
        Importer importer(db, result, sink);
        importer.start();
        ChunkedProgress bar(progress, 100, QStringLiteral("Подготовка данных..."));
        try {
            importer.importFiles(paths, bar, true);
            // When no file of the selection could be read, the journal the user had loaded stays.
            if (result.skippedFiles.size() == paths.size()) {
                importer.abandon();
                result.journalKept = true;
            } else {
                importer.finish();
            }
        } catch (...) {
            progress.hideProgressLater();
            throw;
        }
    }
    progress.hideProgressLater();
    return result;
}
