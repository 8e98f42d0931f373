/*
 * Maps each audit kind to its stored name and its displayed caption through one table, hashes
 * bytes for the trail, and converts an event's details and time to and from their stored text. The
 * origin of the acting user comes from the host name and, outside Windows, from the account of the
 * process's effective user id, falling back to that id as a number.
 */
#include "audit/AuditEvent.h"

#include "audit/Sha256.h"

#include <QJsonDocument>
#include <QSysInfo>

#ifndef Q_OS_WIN
#include <pwd.h>
#include <unistd.h>
#endif

namespace {

struct KindInfo {
    AuditKind kind;
    const char *name;
    const char *caption;
};

// Each kind has one entry. The names are what kindFromName matches, so a renamed entry no longer
// matches events stored under the old name.
const KindInfo kKinds[] = {
    {AuditKind::CatalogueCreated, "catalogue.created", "Запись справочника добавлена"},
    {AuditKind::CatalogueChanged, "catalogue.changed", "Запись справочника изменена"},
    {AuditKind::CatalogueDeleted, "catalogue.deleted", "Запись справочника удалена"},
    {AuditKind::CatalogueImported, "catalogue.imported", "Справочник загружен из Excel"},
    {AuditKind::Upload, "upload", "Загрузка в весы"},
    {AuditKind::JournalDownload, "journal.download", "Выгрузка журнала из весов"},
    {AuditKind::NominalSet, "nominal.set", "Номинал задан"},
    {AuditKind::ArchivePurge, "archive.purge", "Очистка архива"},
    {AuditKind::ArchiveSettings, "archive.settings", "Настройки архива изменены"},
    {AuditKind::ReportExported, "report.exported", "Отчет сохранен в файл"},
};

const KindInfo &infoOf(AuditKind kind)
{
    for (const KindInfo &info : kKinds)
        if (info.kind == kind)
            return info;
    // A kind missing from the table yields the first entry rather than failing.
    return kKinds[0];
}

} // namespace

namespace Audit {

QString kindName(AuditKind kind)
{
    return QString::fromLatin1(infoOf(kind).name);
}

std::optional<AuditKind> kindFromName(const QString &name)
{
    for (const KindInfo &info : kKinds)
        if (name == QLatin1String(info.name))
            return info.kind;
    // An unknown name gives no kind, and the caller decides what stands in for it.
    return std::nullopt;
}

QString kindCaption(AuditKind kind)
{
    return QString::fromUtf8(infoOf(kind).caption);
}

QList<AuditKind> allKinds()
{
    QList<AuditKind> kinds;
    for (const KindInfo &info : kKinds)
        kinds.append(info.kind);
    return kinds;
}

QByteArray sha256Hex(const QByteArray &bytes)
{
    // There is one hasher per thread, so calls from different threads never share an instance.
    thread_local Sha256 hasher;
    return hasher.hex(bytes);
}

} // namespace Audit

QJsonObject AuditEvent::detailsObject() const
{
    // Text that is not a JSON object gives an empty object.
    return QJsonDocument::fromJson(details.toUtf8()).object();
}

QString AuditEvent::timeText() const
{
    return time.toUTC().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzzZ"));
}

QDateTime AuditEvent::parseTimeText(const QString &text)
{
    QDateTime parsed = QDateTime::fromString(text, QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzzZ"));
    // Marks the parsed clock time as UTC without shifting it, because the stored text is already
    // UTC.
    parsed.setTimeSpec(Qt::UTC);
    return parsed;
}

AuditOrigin AuditOrigin::ofThisProcess(int workMode)
{
    AuditOrigin origin;
    origin.workstation = QSysInfo::machineHostName();
    if (origin.workstation.isEmpty())
        origin.workstation = QStringLiteral("localhost");
#ifdef Q_OS_WIN
    origin.osUser = qEnvironmentVariable("USERNAME");
#else
    // The account the process runs as, not what the environment claims.
    if (const passwd *account = ::getpwuid(::geteuid()))
        origin.osUser = QString::fromLocal8Bit(account->pw_name);
    if (origin.osUser.isEmpty())
        origin.osUser = QString::number(::geteuid());
#endif
    origin.workMode = workMode;
    return origin;
}
