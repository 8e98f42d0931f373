/*
 * Maps the first command-line argument to a work mode, and each mode to its fixed settings,
 * through one static table. The table is built once on first use and is indexed by the mode's
 * number, so its rows must stay in enum order. Lookups by argument walk it row by row.
 */
#include "base/WorkMode.h"

#include <QStringList>

#include <array>

namespace {
const std::array<WorkModeInfo, 7> &modeTable()
{
    // Each captionPart ends with a blank so that the caption's "(v" follows it directly; the row
    // of mode 0 has an empty help name.
    static const std::array<WorkModeInfo, 7> table{{
        {WorkMode::FullStack, "-0", "FullStack", "FullStack", QStringLiteral("- Комплекс "), ""},
        {WorkMode::UploadGoods, "-1", "UploadGoods", "GoodsUpload", QStringLiteral("- Загрузка товаров "),
         "HelpUploadGoods"},
        {WorkMode::DownloadJournal, "-2", "DownloadJournal", "ReportDownload",
         QStringLiteral("- Выгрузка журнала взвешиваний "), "HelpDownloadJournal"},
        {WorkMode::MakeReport, "-3", "MakeReport", "ExpressReport", QStringLiteral("- Экспресс-отчет "), "HelpMakeReport"},
        {WorkMode::UploadTask, "-4", "UploadTask", "TaskUpload", QStringLiteral("- Загрузка заданий "), "HelpUploadTask"},
        {WorkMode::ScalesStatus, "-5", "ScalesStatus", "ScalesStatus", QStringLiteral("- Состояние весов "),
         "HelpScalesStatus"},
        {WorkMode::UploadOperators, "-6", "UploadOperators", "OperatorsUpload",
         QStringLiteral("- Загрузка операторов "), "HelpUploadOperators"},
    }};
    return table;
}
} // namespace

WorkMode workModeFromArgument(const QString &firstArgument)
{
    for (const WorkModeInfo &info : modeTable())
        if (firstArgument == QLatin1String(info.argument))
            return info.mode;
    // A missing argument arrives as an empty string, which matches no row, so it also lands here.
    return WorkMode::UploadGoods;
}

WorkMode workModeFromArguments(const QStringList &arguments)
{
    return workModeFromArgument(arguments.size() > 1 ? arguments.at(1) : QString());
}

const WorkModeInfo &workModeInfo(WorkMode mode)
{
    return modeTable().at(static_cast<size_t>(mode));
}
