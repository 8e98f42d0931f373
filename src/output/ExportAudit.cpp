/*
 * Records a saved report file in the audit trail as a ReportExported event, and maps a ReportKind
 * to the report name that event carries.
 */
#include "output/ExportAudit.h"

#include "audit/AuditTrail.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonObject>

namespace ExportAudit {

void recordReportExport(const QString &report, const QString &format, const QString &path)
{
    const QFileInfo file(path);
    // The file is read as it is at call time: its size, its SHA-256, and its absolute path with
    // the platform's native separators.
    Audit::record(AuditKind::ReportExported, {{"report", report},
                                              {"format", format},
                                              {"file", QDir::toNativeSeparators(file.absoluteFilePath())},
                                              {"bytes", file.size()},
                                              {"sha256", QString::fromLatin1(Audit::fileSha256(path))}});
}

QString reportName(ReportKind kind)
{
    switch (kind) {
    case ReportKind::Journal:
        return QStringLiteral("journal");
    case ReportKind::GoodsReport:
        return QStringLiteral("goods");
    case ReportKind::OperatorReport:
        // OperatorReport leaves the switch, as any value not listed would, so both give
        // "operators".
        break;
    }
    return QStringLiteral("operators");
}

} // namespace ExportAudit
