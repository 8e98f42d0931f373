/*
 * Runs the scales subcommands. runScales picks one of list, add, remove, tick/untick or probe,
 * checks which options and arguments go with it, then opens a Session in the goods-upload work
 * mode and hands it to the chosen handler. The handlers read and change rows through
 * ScalesRegister on session.db(). For remove and tick, findRow turns the user's keys into row ids
 * against one snapshot of the register. Output goes through printRows as compact JSON lines or as
 * a table, and a refusal leaves as a CliError that carries its exit code.
 */
#include "Cli.h"

#include "catalogue/SelectGoods.h"
#include "base/Error.h"
#include "scales/ScalesRegister.h"

#include <QJsonDocument>
#include <QJsonObject>

namespace {

// Both the boolean online() and the isOnline state text are exported. upload and download are true
// only when used or usedForRegs is exactly 1.
QJsonObject rowJson(const ScalesRow &row)
{
    return QJsonObject{{QStringLiteral("id"), row.id},
                       {QStringLiteral("connection"), row.connection},
                       {QStringLiteral("name"), row.name},
                       {QStringLiteral("code"), row.scalesCode},
                       {QStringLiteral("online"), row.online()},
                       {QStringLiteral("isOnline"), row.isOnline},
                       {QStringLiteral("upload"), row.used == 1},
                       {QStringLiteral("download"), row.usedForRegs == 1},
                       {QStringLiteral("activeGoods"), row.activeGoods},
                       {QStringLiteral("lastDate"), row.lastDate}};
}

QString jsonLine(const QJsonObject &object)
{
    return QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact));
}

void printRows(const CliOptions &options, const QList<ScalesRow> &rows)
{
    // JSON mode prints one object per row and no header, so an empty register prints nothing. The
    // table always has its header row.
    if (options.json) {
        for (const ScalesRow &row : rows)
            Out::line(jsonLine(rowJson(row)));
        return;
    }
    QList<QStringList> table{{QStringLiteral("ID"), QStringLiteral("CONNECTION"), QStringLiteral("CODE"),
                              QStringLiteral("STATE"), QStringLiteral("UPLOAD"), QStringLiteral("DOWNLOAD"),
                              QStringLiteral("NAME")}};
    for (const ScalesRow &row : rows)
        table.append({QString::number(row.id), row.connection, row.scalesCode, row.isOnline,
                      row.used == 1 ? QStringLiteral("yes") : QStringLiteral("no"),
                      row.usedForRegs == 1 ? QStringLiteral("yes") : QStringLiteral("no"), row.name});
    Out::table(table);
}

// A row named by its id, its connection text, or its address when one row has it.
qint64 findRow(const QString &command, const QList<ScalesRow> &rows, const QString &key)
{
    bool isNumber = false;
    const qint64 id = key.toLongLong(&isNumber);
    QList<qint64> found;
    for (const ScalesRow &row : rows)
        if ((isNumber && row.id == id) || row.connection == key
            || (!key.contains(QLatin1Char(':')) && ConnectionAddress(row.connection) == key))
            found.append(row.id);
    // Exactly one match gives its id. No match means an unknown key, and several matches (for
    // example, two rows with the same ConnectionAddress) call for a more exact key; both are usage
    // errors.
    if (found.size() == 1)
        return found.first();
    if (found.isEmpty())
        throw CliError(ExitUsage, QStringLiteral("%1: no registered scale %2").arg(command, key));
    throw CliError(ExitUsage, QStringLiteral("%1: %2 names several rows; give the id or address:port").arg(command, key));
}

int list(const CliOptions &options, Session &session)
{
    printRows(options, ScalesRegister::rows(session.db()));
    return ExitDone;
}

int add(const CliOptions &options, Session &session)
{
    // The arguments are "add" and the address, so exactly two are needed.
    if (options.arguments.size() != 2)
        throw CliError(ExitUsage, QStringLiteral("scales add: give one address (see vesotrek-cli --help)"));
    const QString address = options.arguments.at(1);
    const QString port = options.port.isEmpty() ? QStringLiteral("5001") : options.port;
    // An empty --port becomes 5001 above. The shared validation's lines come first, then the
    // key-filter and length checks add theirs. 0 is also the id passed to save below.
    QStringList problems = ValidateScalesInput(session.db(), address, port, 0);
    // What the editor's key filters keep out of its fields.
    for (const QChar c : address)
        if (!AcceptAddressKey(c)) {
            problems.prepend(QStringLiteral("- IP-адрес: параметр задан неверно."));
            break;
        }
    QString typed;
    // The port is fed one character at a time together with the text accepted so far, because
    // AcceptPortKey judges each key against what is already typed. The first refused character
    // adds one line and stops the loop.
    for (const QChar c : port) {
        if (!AcceptPortKey(typed, c)) {
            problems.append(QStringLiteral("- Порт: параметр задан неверно."));
            break;
        }
        typed += c;
    }
    if (options.name.size() > kScalesNameTypingLimit)
        problems.append(QStringLiteral("- Наименование: не более %1 знаков.").arg(kScalesNameTypingLimit));
    // The shared check and the filters can give the same line, so duplicates are dropped before
    // the lines are joined with spaces.
    problems.removeDuplicates();
    if (!problems.isEmpty())
        throw CliError(ExitUsage, QStringLiteral("scales add %1:%2: Данные введены неверно: %3")
                                      .arg(address, port, problems.join(QLatin1Char(' '))));
    // The row starts with the selector's first entry, as the scales editor gives it.
    const qint64 id = ScalesRegister::save(session.db(), 0, address, port, options.name,
                                           SelectGoods::firstEntry(session.db(), session.mode()));
    // save returns 0 when no row was written; nothing is probed then.
    if (id == 0)
        throw CliError(ExitFailed, QStringLiteral("scales add %1:%2: Не удалось сохранить весы. (%3)")
                                       .arg(address, port, session.folder()));
    // The probe runs only after the row exists, so a scale that stays silent remains registered.
    // The row is re-read to show what the probe stored, and it is printed only if it can be read
    // back.
    const bool answered = ScalesRegister::probeAndStore(session.db(), id, address + QLatin1Char(':') + port);
    const auto row = ScalesRegister::read(session.db(), id);
    if (row)
        printRows(options, {*row});
    if (!answered) {
        Out::error(
            QStringLiteral("scales add: %1:%2 was registered but does not answer (%3)").arg(address, port, kScalesOffline));
        return ExitSomeScalesFailed;
    }
    return ExitDone;
}

int remove(const CliOptions &options, Session &session)
{
    if (options.arguments.size() < 2)
        throw CliError(ExitUsage, QStringLiteral("scales remove: name the rows by id or address (see scales list)"));
    const QList<ScalesRow> rows = ScalesRegister::rows(session.db());
    QList<qint64> ids;
    // Every key is resolved before anything is deleted, so one unknown or ambiguous key stops the
    // command with the register unchanged. Keys that name the same row, such as 3 and its
    // connection text, count once.
    for (const QString &key : options.arguments.mid(1)) {
        const qint64 id = findRow(QStringLiteral("scales remove"), rows, key);
        if (!ids.contains(id))
            ids.append(id);
    }
    try {
        ScalesRegister::remove(session.db(), ids);
    } catch (const VesotrekError &error) {
        throw CliError(ExitFailed, QStringLiteral("scales remove: the register of %1 refused the change: %2")
                                       .arg(session.folder(), error.text()));
    }
    // The count is of distinct rows: keys 3, 3 and 4 report 2.
    Out::note(options, QStringLiteral("%1 scale(s) removed").arg(ids.size()));
    return ExitDone;
}

// The tick boxes of the scales page (upload) and of the reports page (download).
int tick(const CliOptions &options, Session &session)
{
    // runScales sends only "tick" and "untick" here, so on is false exactly for untick.
    const bool on = options.arguments.at(0) == QLatin1String("tick");
    const QString command = QStringLiteral("scales ") + options.arguments.at(0);
    const QString which = options.arguments.value(1);
    // The column word and at least one key are needed; "scales tick upload all" is the shortest
    // valid form.
    if ((which != QLatin1String("upload") && which != QLatin1String("download")) || options.arguments.size() < 3)
        throw CliError(ExitUsage, QStringLiteral("%1: say upload or download, then ids, addresses or all").arg(command));
    const QList<ScalesRow> rows = ScalesRegister::rows(session.db());
    QList<qint64> ids;
    // All keys are resolved before the first setTicked, so a bad key changes nothing.
    for (const QString &key : options.arguments.mid(2)) {
        // "all" adds every row's id. Ids are not de-duplicated, so a row named twice is set twice
        // to the same value.
        if (key == QLatin1String("all")) {
            for (const ScalesRow &row : rows)
                ids.append(row.id);
            continue;
        }
        ids.append(findRow(command, rows, key));
    }
    try {
        // download maps to the Journal column.
        const ScalesTick column = which == QLatin1String("upload") ? ScalesTick::Upload : ScalesTick::Journal;
        for (const qint64 id : std::as_const(ids))
            ScalesRegister::setTicked(session.db(), id, column, on);
    } catch (const VesotrekError &error) {
        throw CliError(ExitFailed, QStringLiteral("%1: the register of %2 refused the change: %3")
                                       .arg(command, session.folder(), error.text()));
    }
    printRows(options, ScalesRegister::rows(session.db()));
    return ExitDone;
}

int probe(const CliOptions &options, Session &session)
{
    TerminalProgress progress(options.quiet);
    // The bar's total comes from a read taken before the checks, and the callback steps it each
    // time checkConnections calls it.
    const int total = int(ScalesRegister::rows(session.db()).size());
    progress.showProgress(total, QStringLiteral("Проверка связи с весами..."), true);
    ScalesRegister::checkConnections(session.db(), {}, [&] { progress.stepProgress(); });
    progress.hideProgressLater();
    // The rows are read again after checkConnections, so online() reflects the states just stored.
    const QList<ScalesRow> rows = ScalesRegister::rows(session.db());
    printRows(options, rows);
    // Each silent row is named on the error output, and any one of them makes the result
    // ExitSomeScalesFailed.
    int silent = 0;
    for (const ScalesRow &row : rows)
        if (!row.online()) {
            Out::error(QStringLiteral("scales probe: %1 does not answer").arg(row.connection));
            ++silent;
        }
    return silent ? ExitSomeScalesFailed : ExitDone;
}

} // namespace

int runScales(const CliOptions &options)
{
    const QString what = options.arguments.value(0);
    int (*run)(const CliOptions &, Session &) = nullptr;
    if (what == QLatin1String("list"))
        run = list;
    else if (what == QLatin1String("add"))
        run = add;
    else if (what == QLatin1String("remove"))
        run = remove;
    else if (what == QLatin1String("probe"))
        run = probe;
    else if (what == QLatin1String("tick") || what == QLatin1String("untick"))
        run = tick;
    else
        throw CliError(ExitUsage,
                       QStringLiteral("scales: say list, add, remove, tick, untick or probe (see vesotrek-cli --help)"));
    // These checks run before the Session is built, so a misused option is refused without opening
    // the data folder.
    if (what != QLatin1String("add") && (!options.name.isEmpty() || !options.port.isEmpty()))
        throw CliError(ExitUsage, QStringLiteral("scales %1: --name and --port belong to scales add").arg(what));
    if ((what == QLatin1String("list") || what == QLatin1String("probe")) && options.arguments.size() > 1)
        throw CliError(ExitUsage, QStringLiteral("scales %1: takes no further arguments").arg(what));
    // Every subcommand, probe and tick included, opens the session in the UploadGoods work mode.
    Session session(options, WorkMode::UploadGoods);
    return run(options, session);
}
