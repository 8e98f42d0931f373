#pragma once

#include <QString>
#include <QStringList>

// The column titles of the two reports, one list for the window's grid and the workbook. An
// operator's report lists the goods that operator packed; a goods report lists the operators
// who packed it. The last two (the working times) are computed and kept in the grid's model but
// neither shown nor written to the workbook: kReportWorkbookColumns are the ones written.

inline constexpr int kReportWorkbookColumns = 7;

inline QStringList ReportColumnTitles(bool goodsReport)
{
    return {goodsReport ? QStringLiteral("Код оператора") : QStringLiteral("Код товара"),
            goodsReport ? QStringLiteral("ФИО оператора") : QStringLiteral("Наименование товара"),
            QStringLiteral("Общий вес нетто, кг"),
            QStringLiteral("Количество, шт."),
            QStringLiteral("Средний вес ед., кг"),
            QStringLiteral("% недовеса"),
            QStringLiteral("% перевеса"),
            QStringLiteral("Общее время, час."),
            QStringLiteral("Время на ед., мин")};
}
