// The help documents built into the program: every page's topic leads to a place that exists,
// every link between the documents leads to one, and the search finds what a user types.
#include "help/HelpLibrary.h"

#include <QRegularExpression>
#include <QTest>

class TestHelpLibrary : public QObject
{
    Q_OBJECT

    static bool hasAnchor(const Help::Document &doc, const QString &anchor)
    {
        // A linear search over the section anchors; a document with no sections gives false.
        for (const Help::Section &section : doc.sections)
            if (section.anchor == anchor)
                return true;
        return false;
    }

private slots:
    // A document left out of the build, or a page's section renamed, would open help on the
    // wrong place or on nothing.
    void everyModeHasItsDocument()
    {
        // There are seven documents, one per mode 0 to 6. Each mode, cast to WorkMode, must
        // resolve to a document with a title that does not open with the program's name and has at
        // least two sections.
        QCOMPARE(Help::documents().size(), 7);
        for (int m = 0; m <= 6; ++m) {
            const Help::Document *doc = Help::document(Help::documentOf(static_cast<WorkMode>(m)));
            QVERIFY2(doc, qPrintable(Help::documentOf(static_cast<WorkMode>(m))));
            QVERIFY(!doc->title.isEmpty());
            QVERIFY(!doc->title.startsWith(QStringLiteral("Весотрек")));
            QVERIFY(doc->sections.size() >= 2);
        }
    }

    void pageTopics_data()
    {
        QTest::addColumn<int>("mode");
        QTest::addColumn<QString>("page");
        QTest::addColumn<QString>("topic");
        // The mode is given as its number. Mode 0 on the scales page leads to the goods document's
        // scales section. A page without a section, or no page at all, gives the document without
        // an anchor.
        QTest::newRow("goods mode, scales") << 1 << "ScalesSheet"
                                            << "HelpUploadGoods.html#scales";
        QTest::newRow("tasks mode, scales") << 4 << "ScalesSheet"
                                            << "HelpUploadTask.html#scales";
        QTest::newRow("operators mode, scales") << 6 << "ScalesSheet"
                                                << "HelpUploadOperators.html#scales";
        QTest::newRow("all functions, scales") << 0 << "ScalesSheet"
                                               << "HelpUploadGoods.html#scales";
        QTest::newRow("goods") << 1 << "GoodsSheet"
                               << "HelpUploadGoods.html#goods";
        QTest::newRow("tasks") << 4 << "TaskSheet"
                               << "HelpUploadTask.html#tasks";
        QTest::newRow("operators") << 6 << "OperatorsSheet"
                                   << "HelpUploadOperators.html#operators";
        QTest::newRow("reports") << 2 << "ReportsSheet"
                                 << "HelpDownloadJournal.html#reports";
        QTest::newRow("express") << 3 << "ExpressReportSheet"
                                 << "HelpMakeReport.html#express";
        QTest::newRow("status") << 5 << "ScalesStatusSheet"
                                << "HelpScalesStatus.html#status";
        QTest::newRow("page without a section") << 0 << "ArchiveSheet"
                                                << "HelpFullStack.html";
        QTest::newRow("no page") << 3 << ""
                                 << "HelpMakeReport.html";
    }
    void pageTopics()
    {
        QFETCH(int, mode);
        QFETCH(QString, page);
        QFETCH(QString, topic);
        // The topic must match exactly. It is then split, and its anchor must be both a section of
        // the document and a named anchor in the HTML the browser shows.
        QCOMPARE(Help::topicForPage(static_cast<WorkMode>(mode), page), topic);
        QString fileName, anchor;
        Help::splitTopic(topic, &fileName, &anchor);
        const Help::Document *doc = Help::document(fileName);
        QVERIFY(doc);
        QVERIFY2(anchor.isEmpty() || hasAnchor(*doc, anchor), qPrintable(topic));
        // The browser scrolls to named anchors: the HTML shown carries one for the topic.
        if (!anchor.isEmpty())
            QVERIFY(doc->html.contains(QStringLiteral("<a name=\"%1\"></a>").arg(anchor)));
    }

    // Every link of every document names a document of the help (and an anchor in it); the index
    // reaches every mode's document.
    void linksStayInsideTheHelp()
    {
        QSet<QString> fromIndex;
        const QRegularExpression href(QStringLiteral("href=\"([^\"]+)\""));
        for (const Help::Document &doc : Help::documents()) {
            for (const QRegularExpressionMatch &m : href.globalMatch(doc.html)) {
                const QString link = m.captured(1);
                QString fileName, anchor;
                // A link starting with '#' points into the same document, so it is prefixed with
                // that file name. For example, "#goods" in HelpUploadGoods.html becomes
                // "HelpUploadGoods.html#goods".
                Help::splitTopic(link.startsWith(QLatin1Char('#')) ? doc.fileName + link : link, &fileName, &anchor);
                QVERIFY2(!fileName.isEmpty(), qPrintable(doc.fileName + ": " + link));
                QVERIFY2(anchor.isEmpty() || hasAnchor(*Help::document(fileName), anchor), qPrintable(link));
                // Only the index's links are collected. Mode 0 is left out below because, as
                // pageTopics shows, it maps to the index itself.
                if (doc.fileName == Help::documentOf(WorkMode::FullStack))
                    fromIndex << fileName;
            }
        }
        for (int m = 1; m <= 6; ++m)
            QVERIFY2(fromIndex.contains(Help::documentOf(static_cast<WorkMode>(m))),
                     qPrintable(Help::documentOf(static_cast<WorkMode>(m))));
    }

    void search_data()
    {
        QTest::addColumn<QString>("query");
        QTest::addColumn<QString>("expectedTopic"); // among the hits; empty: no hit at all
        // The rows cover case folding, е and ё matching in both directions, every query word
        // having to fall in one section, and queries that must find nothing, including one of
        // blanks only.
        QTest::newRow("one word") << "тары"
                                  << "HelpUploadGoods.html#goods";
        QTest::newRow("case does not matter") << "ВЫГРУЗИТЬ ИЗ ВЕСОВ"
                                              << "HelpDownloadJournal.html#reports";
        QTest::newRow("е finds ё") << "экспресс-отчет"
                                   << "HelpMakeReport.html#express";
        QTest::newRow("ё finds е") << "сформировать экспресс-отчёт"
                                   << "HelpDownloadJournal.html#s7";
        QTest::newRow("every word in one section") << "неверный формат журнала"
                                                   << "HelpMakeReport.html#express";
        QTest::newRow("a word nowhere") << "абракадабра"
                                        << "";
        QTest::newRow("blanks only") << "   "
                                     << "";
    }
    void search()
    {
        QFETCH(QString, query);
        QFETCH(QString, expectedTopic);
        const QList<Help::Hit> hits = Help::search(query);
        QStringList topics;
        for (const Help::Hit &hit : hits) {
            // Each hit is rebuilt as "document#anchor" so it can be compared with the expected
            // topic strings, and every hit must carry a title and an excerpt.
            topics << hit.document + '#' + hit.anchor;
            QVERIFY(!hit.title.isEmpty());
            QVERIFY(!hit.excerpt.isEmpty());
        }
        if (expectedTopic.isEmpty())
            QVERIFY2(hits.isEmpty(), qPrintable(topics.join(", ")));
        else
            QVERIFY2(topics.contains(expectedTopic), qPrintable(topics.join(", ")));
    }

    // The document of the page the user is on comes first.
    void searchPutsThePreferredDocumentFirst()
    {
        // The second argument names the preferred document. Requiring more than three hits makes
        // putting it first a real ordering rather than a lone result.
        const QList<Help::Hit> hits = Help::search(QStringLiteral("весы"), QStringLiteral("HelpScalesStatus.html"));
        QVERIFY(hits.size() > 3);
        QCOMPARE(hits.first().document, QStringLiteral("HelpScalesStatus.html"));
    }
};

QTEST_MAIN(TestHelpLibrary)
#include "tst_HelpLibrary.moc"
