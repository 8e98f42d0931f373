/*
 * Carries out the three audit subcommands: verify, checkpoint and scale, chosen by runAudit from
 * the first argument. Each one opens the workstation trail straight through openTrail, with no
 * Session, so no data folder lock is taken. Each one builds a TrailClosed guard before opening the
 * trail, so the trail is closed again on every return and every throw. verify and checkpoint take
 * no further argument. scale finds the last catalogue sent to one scale before a moment and prints
 * its files as tables.
 */
#include "Cli.h"

#include "audit/AuditTrail.h"
#include "audit/ScaleHistory.h"
#include "base/Clock.h"
#include "base/Error.h"

#include <QDir>
#include <QJsonDocument>
#include <QJsonObject>

namespace {

// The trail alone: no work mode's folder or lock is needed to read or sign it.
AuditTrail &openTrail(const CliOptions &options)
{
    try {
        // Without --mode, the trail of mode 0 is opened.
        Audit::openWorkstationTrail(options.mode.value_or(0));
    } catch (const VesotrekError &error) {
        // The library's error becomes a CliError with ExitFailed, so the run ends with that code
        // and one "audit: ..." line on standard error.
        throw CliError(ExitFailed, QStringLiteral("audit: %1").arg(error.text()));
    }
    return *Audit::trail();
}

// Guard whose destructor closes the trail. It is declared before openTrail, so it also runs when
// opening or using the trail throws.
struct TrailClosed {
    ~TrailClosed() { Audit::closeTrail(); }
};

int verify(const CliOptions &options)
{
    // arguments[0] is "verify" itself, so anything after it is a usage error.
    if (options.arguments.size() != 1)
        throw CliError(ExitUsage, QStringLiteral("audit verify: unexpected %1").arg(options.arguments.mid(1).join(' ')));
    TrailClosed closed;
    const AuditVerification result = openTrail(options).verify(options.checkpointFiles);
    if (options.json) {
        QJsonObject line{{"ok", result.ok()},
                         {"checked", result.checked},
                         {"checkpoints", result.checkpoints},
                         {"message", result.messageEn()}};
        // firstBadEvent appears only when the check failed; a good result has no such key.
        if (!result.ok())
            line.insert(QStringLiteral("firstBadEvent"), result.seq);
        Out::line(QString::fromUtf8(QJsonDocument(line).toJson(QJsonDocument::Compact)));
    } else if (result.ok()) {
        Out::line(result.messageEn());
    }
    if (!result.ok()) {
        Out::error(QStringLiteral("audit verify: ") + result.messageEn());
        // A broken trail reuses exit code 1, not ExitFailed.
        return ExitSomeScalesFailed;
    }
    return ExitDone;
}

int checkpoint(const CliOptions &options)
{
    if (options.arguments.size() != 1)
        throw CliError(ExitUsage,
                       QStringLiteral("audit checkpoint: unexpected %1").arg(options.arguments.mid(1).join(' ')));
    TrailClosed closed;
    AuditCheckpoint made;
    // checkpoint() returns the path of the checkpoint it wrote and fills made with the event count
    // and head shown in the note.
    const QString path = openTrail(options).checkpoint(&made);
    Out::line(QDir::toNativeSeparators(path));
    Out::note(options,
              QStringLiteral("audit checkpoint: %1 events, head %2").arg(made.events).arg(QString::fromLatin1(made.head)));
    return ExitDone;
}

int scaleAt(const CliOptions &options)
{
    // Exactly "scale" plus one scale code or address.
    if (options.arguments.size() != 2)
        throw CliError(ExitUsage, QStringLiteral("audit scale: say which scale: audit scale ADDRESS|CODE [--at TIME]"));
    const QString scale = options.arguments.at(1);
    // Without --at the lookup is as of the current moment.
    QDateTime at = Clock::now();
    if (!options.at.isEmpty()) {
        // The format must match exactly, seconds included: "2024-03-05 08:00" is refused, while
        // surrounding blanks are trimmed.
        at = QDateTime::fromString(options.at.trimmed(), QStringLiteral("yyyy-MM-dd HH:mm:ss"));
        if (!at.isValid())
            throw CliError(ExitUsage,
                           QStringLiteral("audit scale: --at \"%1\" is not \"yyyy-mm-dd hh:mm:ss\"").arg(options.at));
    }
    TrailClosed closed;
    AuditTrail &trail = openTrail(options);
    const std::optional<SentCatalogue> sent = ScaleHistory::lastSentBefore(trail.store(), scale, at);
    if (!sent)
        throw CliError(ExitFailed, QStringLiteral("audit scale: nothing was sent to %1 before %2")
                                       .arg(scale, at.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"))));
    const AuditEvent &upload = sent->upload;
    const QJsonObject details = upload.detailsObject();
    // The upload time is shown in local time, in the same format that --at takes.
    Out::line(QStringLiteral("%1 %2 (code %3): %4 sent by %5 on %6, event %7, %8")
                  .arg(upload.time.toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")), upload.scale,
                       upload.scaleCode, details.value(QStringLiteral("catalogue")).toString(), upload.osUser,
                       upload.workstation)
                  .arg(upload.seq)
                  .arg(details.value(QStringLiteral("ok")).toBool() ? QStringLiteral("complete")
                                                                    : QStringLiteral("NOT complete (the upload failed)")));
    for (const SentFile &file : sent->files) {
        Out::line(QStringLiteral("%1 sha256 %2").arg(file.name, QString::fromLatin1(file.sha256)));
        // A file with a recorded problem prints the problem instead of its table.
        if (!file.problem.isEmpty()) {
            Out::line(QStringLiteral("  (%1)").arg(file.problem));
            continue;
        }
        // The column names form the first row, so Out::table sizes the columns over both header
        // and rows.
        QList<QStringList> table{file.columns};
        table += file.rows;
        Out::table(table);
    }
    return ExitDone;
}

} // namespace

int runAudit(const CliOptions &options)
{
    const QString what = options.arguments.value(0);
    if (what == QLatin1String("verify"))
        return verify(options);
    if (what == QLatin1String("checkpoint"))
        return checkpoint(options);
    if (what == QLatin1String("scale"))
        return scaleAt(options);
    // Reached for an empty or unknown subcommand.
    throw CliError(ExitUsage, QStringLiteral("audit: say verify, scale or checkpoint (see vesotrek-cli --help)"));
}
