/*
 * Writes the statistics result to a PDF with one A4 portrait page per result row. Each page has a
 * heading with the goods and its limits, the figures in two columns, a coloured verdict bar, and
 * then a histogram and a run chart that share the rest of the page. The PDF is painted into a
 * QSaveFile inside an inner block. The file is committed only after the painter has ended, so any
 * throw on the way leaves the target file untouched. The progress bar steps once per page.
 */
#include "journal/ui/StatisticsPdf.h"

#include "base/Error.h"
#include "base/UserFormat.h"
#include "journal/ui/StatisticsCharts.h"

#include <QChart>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QSaveFile>

#include <memory>

void SaveStatisticsPdf(const StatisticsResult &result, const QString &path, const QString &subject,
                       const QDateTime &now, Progress &progress)
{
    // QSaveFile writes beside the target and renames over it on commit; a failure leaves the
    // target as it was.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        throw VesotrekError(QStringLiteral("Не удалось создать файл ") + path + QStringLiteral(": ") + file.errorString());
    {
        // The inner block destroys the writer and the painter before commit() runs, so nothing
        // more reaches the file after it is committed.
        QPdfWriter pdf(&file);
        pdf.setPageSize(QPageSize(QPageSize::A4));
        pdf.setPageOrientation(QPageLayout::Portrait);
        pdf.setPageMargins(QMarginsF(15, 12, 15, 12), QPageLayout::Millimeter);
        // At 300 dpi one device unit is 1/300 inch, so every length below is in these units.
        pdf.setResolution(300);
        pdf.setTitle(QStringLiteral("Статистика качества фасовки"));
        pdf.setCreator(QStringLiteral("Весотрек"));
        QPainter painter;
        if (!painter.begin(&pdf))
            throw VesotrekError(QStringLiteral("Не удалось начать документ PDF ") + path);
        // This is the area inside the margins: 210 − 30 = 180 mm of width, which is about 2126
        // units.
        const QRect page = painter.viewport();
        const int w = page.width();
        // Device units per millimetre, about 11.81; for example 10 * mm is 118 units.
        const double mm = 300 / 25.4;
        QFont titleFont(QStringLiteral("DejaVu Sans"));
        titleFont.setPointSizeF(14);
        titleFont.setBold(true);
        QFont textFont(QStringLiteral("DejaVu Sans"));
        textFont.setPointSizeF(9);

        // A page per goods can mean a thousand pages: the bar moves and the window stays alive.
        progress.showProgress(int(result.rows.size()), QStringLiteral("Сохранение статистики в PDF..."), true);
        bool first = true;
        for (const StatisticsRow &row : result.rows) {
            // row.goods is an index into result.goods and must be within its range.
            const StatisticsGoods &goods = result.goods[size_t(row.goods)];
            // A new page starts before every row except the first.
            if (!first)
                pdf.newPage();
            first = false;
            int y = 0;
            painter.setFont(titleFont);
            painter.drawText(QRect(0, y, w, int(9 * mm)), Qt::AlignLeft | Qt::AlignVCenter,
                             QStringLiteral("Статистика качества фасовки"));
            y += int(10 * mm);
            painter.setFont(textFont);
            const int lineHeight = int(4.6 * mm);
            // A maxGr of 0 means the goods has no limit pair.
            const QString limits = goods.maxGr != 0
                                       ? QStringLiteral(", пределы %1–%2 г").arg(goods.minGr).arg(goods.maxGr)
                                       : QStringLiteral(", без пределов");
            const QStringList heading{QStringLiteral("Товар: [") + goods.code + QStringLiteral("] ") + goods.name + limits,
                                      subject,
                                      QStringLiteral("Дата формирования документа: ")
                                          + now.toString(QStringLiteral("dd.MM.yyyy HH:mm:ss"))};
            for (const QString &text : heading) {
                painter.drawText(QRect(0, y, w, lineHeight), Qt::AlignLeft | Qt::AlignVCenter, text);
                y += lineHeight;
            }
            y += lineHeight / 2;

            // The figures in two columns of "title: value".
            const int half = w / 2;
            int shown = 0;
            for (int c = 0; c < StatisticsColumnCount(); ++c) {
                if (c <= 4 || c == StatisticsVerdictColumn())
                    continue; // code, name, limits and group are in the heading; the verdict below
                const QVariant value = StatisticsCell(result, row, c);
                QString text = value.isNull() ? QStringLiteral("—") : value.toString();
                // Doubles are formatted with the column's own number of decimals and the user's
                // decimal separator. For example, 12.5 with 2 decimals and a comma separator gives
                // "12,50".
                if (value.typeId() == QMetaType::Double) {
                    text = QString::number(value.toDouble(), 'f', StatisticsColumnDecimals(c));
                    text.replace(QLatin1Char('.'), userFormat().decimalSeparator);
                }
                // Even counts go in the left column and odd counts in the right. For example, the
                // fourth figure (shown = 3) goes at x = half on the second line.
                const int x = (shown % 2) * half;
                painter.drawText(QRect(x, y + (shown / 2) * lineHeight, half - int(4 * mm), lineHeight),
                                 Qt::AlignLeft | Qt::AlignVCenter,
                                 StatisticsColumnTitle(c) + QStringLiteral(": ") + text);
                ++shown;
            }
            // Rounds up to whole lines: 7 figures take 4 lines. Half a line of gap follows.
            y += ((shown + 1) / 2) * lineHeight + lineHeight / 2;
            QFont verdictFont = textFont;
            verdictFont.setBold(true);
            verdictFont.setPointSizeF(11);
            painter.setFont(verdictFont);
            // An empty verdict text means no nominal is set, so only the statistics are shown.
            QString verdict = VerdictText(row.verdict, row.failures);
            if (verdict.isEmpty())
                verdict = QStringLiteral("номинал не задан: только статистика");
            const QRect verdictRect(0, y, w, int(8 * mm));
            // Only a pass or a fail gets a coloured bar; any other verdict is drawn without a
            // fill.
            if (row.verdict == Verdict::Passed)
                painter.fillRect(verdictRect, QColor(192, 220, 192));
            else if (row.verdict == Verdict::Failed)
                painter.fillRect(verdictRect, QColor(252, 224, 216));
            painter.drawText(verdictRect.adjusted(int(2 * mm), 0, 0, 0), Qt::AlignLeft | Qt::AlignVCenter,
                             QStringLiteral("Вывод: ") + verdict);
            y += int(10 * mm);

            // What remains below the verdict is shared by the two charts, with a 2 mm gap after
            // each.
            const int chartHeight = (page.height() - y) / 2 - int(2 * mm);
            // Charts are laid out in screen points and scaled onto the page.
            const QSizeF chartSize(w / 300.0 * 96, chartHeight / 300.0 * 96);
            for (int k = 0; k < 2; ++k) {
                // Each chart is a fresh object that is freed at the end of its loop pass.
                auto chart = std::make_unique<QChart>();
                if (k == 0)
                    FillHistogramChart(chart.get(), goods);
                else
                    FillRunChart(chart.get(), goods, &row, 600);
                // The translate and scale are undone by save/restore, so the second chart starts
                // again from the page origin.
                painter.save();
                painter.translate(0, y);
                // Scaling by 300/96 makes the chart, laid out in points, fill the full device-unit
                // area.
                painter.scale(300.0 / 96, 300.0 / 96);
                RenderChart(chart.get(), painter, QRectF(QPointF(0, 0), chartSize));
                painter.restore();
                y += chartHeight + int(2 * mm);
            }
            progress.stepProgress();
        }
        progress.hideProgressLater();
        // If ending the painter fails, the function throws before commit, and the QSaveFile
        // discards its temporary file.
        if (!painter.end())
            throw VesotrekError(QStringLiteral("Не удалось записать документ PDF ") + path);
    }
    // The rename over the target happens only here.
    if (!file.commit())
        throw VesotrekError(QStringLiteral("Не удалось сохранить файл ") + path + QStringLiteral(": ")
                            + file.errorString());
}
