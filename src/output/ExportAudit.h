#pragma once

#include "output/SaveReport.h"

#include <QString>

// What the audit trail keeps of a report saved for the user: which report, its format, the file
// and the SHA-256 of its bytes as written. Whoever saves a report calls it once the file is in
// place under its final name.
namespace ExportAudit {

// report: "journal", "goods", "operators", "express", "statistics"; format: "xlsx", "json", "pdf".
void recordReportExport(const QString &report, const QString &format, const QString &path);
QString reportName(ReportKind kind);

} // namespace ExportAudit
