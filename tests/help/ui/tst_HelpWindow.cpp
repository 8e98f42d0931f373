// The help window: it opens on the topic asked for, its search finds and marks a word, links
// between the documents are followed inside it, and nothing outside the program is started.
#include "help/HelpLibrary.h"
#include "help/ui/HelpWindow.h"

#include "TypeText.h"

#include <QDesktopServices>
#include <QPointer>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QScrollBar>
#include <QTest>
#include <QTextBlock>
#include <QTextBrowser>
#include <QTreeWidget>

// Stands in for the desktop: any URL the program hands to it is recorded here instead.
class DesktopRecorder : public QObject
{
    Q_OBJECT
public:
    // Every URL the program hands to the desktop for one of the registered schemes. cleanup
    // requires it to stay empty.
    QList<QUrl> opened;
public slots:
    // setUrlHandler calls this slot by its name, "open", passing the URL.
    void open(const QUrl &url) { opened << url; }
};

class TestHelpWindow : public QObject
{
    Q_OBJECT

    DesktopRecorder m_desktop;
    // Stands for the main window. The help window is its child, so resetting it in cleanup also
    // deletes that window.
    std::unique_ptr<QWidget> m_owner;

    HelpWindow *open(const QString &topic)
    {
        // Returns nullptr when the window is never shown or activated, which the QVERIFY(w) after
        // each call reports.
        HelpWindow *w = HelpWindow::showTopic(m_owner.get(), topic);
        // Shown and laid out, so the browser's scrolling means what the user sees.
        if (!QTest::qWaitForWindowExposed(w) || !QTest::qWaitForWindowActive(w))
            return nullptr;
        return w;
    }
    // Found by object name; renaming the widget makes this return null.
    static QTextBrowser *browser(HelpWindow *w) { return w->findChild<QTextBrowser *>("HelpBrowser"); }

    // Whether the text is within the browser's view.
    static bool inView(QTextBrowser *b, const QString &text)
    {
        // The text counts as in view when the centre of its first match lies inside the viewport
        // rectangle.
        const QTextCursor at = b->document()->find(text);
        if (at.isNull())
            return false;
        return b->viewport()->rect().contains(b->cursorRect(at).center());
    }

private slots:
    void initTestCase()
    {
        // Every scheme the window could pass on, including qrc and help, goes to the recorder, so
        // nothing outside the program is started. The handlers are removed once all tests have
        // run.
        for (const char *scheme : {"file", "http", "https", "mailto", "qrc", "help"})
            QDesktopServices::setUrlHandler(QLatin1String(scheme), &m_desktop, "open");
    }
    void cleanupTestCase()
    {
        for (const char *scheme : {"file", "http", "https", "mailto", "qrc", "help"})
            QDesktopServices::unsetUrlHandler(QLatin1String(scheme));
    }
    void init() { m_owner = std::make_unique<QWidget>(); }
    void cleanup()
    {
        m_owner.reset();
        // Checked after every test, so a test that handed out a URL fails here even when its own
        // checks passed.
        QCOMPARE(m_desktop.opened, QList<QUrl>());
    }

    void opensOnTheTopic_data()
    {
        // Columns: the topic asked for, the topic the window reports, a heading that must be in
        // view, and the text of the current contents item. An unknown topic falls back to the
        // index.
        QTest::addColumn<QString>("topic");
        QTest::addColumn<QString>("shown");
        QTest::addColumn<QString>("heading"); // in view
        QTest::addColumn<QString>("contentsItem");
        QTest::newRow("a page's section deep in a document") << "HelpDownloadJournal.html#statistics"
                                                             << "HelpDownloadJournal.html#statistics"
                                                             << "Статистика качества фасовки"
                                                             << "Статистика качества фасовки";
        QTest::newRow("the express page") << "HelpMakeReport.html#express"
                                          << "HelpMakeReport.html#express"
                                          << "Страница «Экспресс»"
                                          << "Страница «Экспресс»: экспресс-отчёт по файлу журнала";
        QTest::newRow("a document") << "HelpScalesStatus.html"
                                    << "HelpScalesStatus.html"
                                    << "Весотрек — состояние весов"
                                    << "Состояние весов";
        QTest::newRow("unknown: the index") << "Nowhere.html#x"
                                            << "HelpFullStack.html"
                                            << "Весотрек — все функции"
                                            << "Все функции";
    }
    void opensOnTheTopic()
    {
        QFETCH(QString, topic);
        QFETCH(QString, shown);
        QFETCH(QString, heading);
        QFETCH(QString, contentsItem);
        HelpWindow *w = open(topic);
        QVERIFY(w);
        QCOMPARE(w->currentTopic(), shown);
        // QTRY waits, because scrolling to the anchor can finish after later layout events.
        QTRY_VERIFY2(inView(browser(w), heading), qPrintable(heading));
        QVERIFY2(w->windowTitle().startsWith(QStringLiteral("Справка — ")), qPrintable(w->windowTitle()));
        auto *contents = w->findChild<QTreeWidget *>("HelpContents");
        QVERIFY(contents->currentItem());
        QCOMPARE(contents->currentItem()->text(0), contentsItem);
    }

    // The button pressed twice, on two pages: one window, turned to the second page's help.
    void oneWindowPerMainWindow()
    {
        HelpWindow *first = open(QStringLiteral("HelpUploadGoods.html#goods"));
        HelpWindow *second = open(QStringLiteral("HelpUploadGoods.html#scales"));
        // A second call with the same owner must return the same window, turned to the new topic.
        QCOMPARE(first, second);
        QCOMPARE(second->currentTopic(), QStringLiteral("HelpUploadGoods.html#scales"));
        QCOMPARE(m_owner->findChildren<HelpWindow *>().size(), 1);
    }

    void searchFindsAndOpensASection()
    {
        HelpWindow *w = open(QStringLiteral("HelpUploadGoods.html"));
        QVERIFY(w);
        auto *edit = w->findChild<QLineEdit *>("HelpSearchEdit");
        auto *hits = w->findChild<QListWidget *>("HelpSearchResults");
        // The Find shortcut must move focus to the search field before typing starts.
        QTest::keySequence(w, QKeySequence::Find);
        QTRY_VERIFY(edit->hasFocus());
        typeText(edit, QStringLiteral("неверный формат журнала"));
        QVERIFY(hits->count() >= 1);
        QCOMPARE(w->findChild<QLabel *>("HelpSearchCountLabel")->text(),
                 QStringLiteral("Найдено разделов: %1").arg(hits->count()));
        QListWidgetItem *hit = hits->item(0);
        QTest::mouseClick(hits->viewport(), Qt::LeftButton, {}, hits->visualItemRect(hit).center());
        QCOMPARE(w->currentTopic(), QStringLiteral("HelpMakeReport.html#express"));
        // The words are marked where they stand in the document shown.
        QTextBrowser *b = browser(w);
        QVERIFY(!b->extraSelections().isEmpty());
        QStringList marked;
        for (const QTextEdit::ExtraSelection &s : b->extraSelections())
            marked << s.cursor.selectedText().toLower();
        QVERIFY2(marked.contains(QStringLiteral("неверный")), qPrintable(marked.join('|')));
        QVERIFY(marked.contains(QStringLiteral("журнала")));

        typeText(edit, QStringLiteral("абракадабра"));
        // A query with no hits empties the list, shows the nothing-found label and removes the
        // marks.
        QCOMPARE(hits->count(), 0);
        QCOMPARE(w->findChild<QLabel *>("HelpSearchCountLabel")->text(), QStringLiteral("Ничего не найдено"));
        QVERIFY(b->extraSelections().isEmpty());
    }

    // A click on a link of the index opens the linked document in the window; "Назад" returns.
    void linksBetweenDocumentsAreFollowed()
    {
        HelpWindow *w = open(QStringLiteral("HelpFullStack.html"));
        QVERIFY(w);
        QTextBrowser *b = browser(w);
        const QTextCursor found =
            b->document()->find(QStringLiteral("Загрузка операторов"), 0, QTextDocument::FindCaseSensitively);
        QVERIFY(!found.isNull());
        QTextCursor link(b->document());
        // The middle of the match puts the click well inside the link text rather than on its
        // edge.
        link.setPosition((found.selectionStart() + found.selectionEnd()) / 2);
        b->setTextCursor(link);
        b->ensureCursorVisible();
        // The cursor is scrolled into view first, so the point clicked is on screen and anchorAt
        // checks the same point.
        QTRY_VERIFY(b->viewport()->rect().contains(b->cursorRect(link).center()));
        const QPoint at = b->cursorRect(link).center();
        QCOMPARE(b->anchorAt(at), QStringLiteral("HelpUploadOperators.html"));
        QTest::mouseClick(b->viewport(), Qt::LeftButton, {}, at);
        QTRY_COMPARE(w->currentTopic(), QStringLiteral("HelpUploadOperators.html"));
        // Following a link enables the back button, and clicking it returns to the index.
        QVERIFY(w->findChild<QWidget *>("HelpBackButton")->isEnabled());
        QTest::mouseClick(w->findChild<QWidget *>("HelpBackButton"), Qt::LeftButton);
        QCOMPARE(w->currentTopic(), QStringLiteral("HelpFullStack.html"));
    }

    // A link out of the help is named in the window and opened nowhere (cleanup checks the
    // desktop was never asked).
    void linkOutOfTheHelpIsNotOpened()
    {
        HelpWindow *w = open(QStringLiteral("HelpMakeReport.html"));
        QVERIFY(w);
        // Emitting anchorClicked directly stands for clicks on outside links without needing them
        // in the text. The topic must stay unchanged, and the status label must name the link.
        emit browser(w)->anchorClicked(QUrl(QStringLiteral("https://example.com/")));
        emit browser(w)->anchorClicked(QUrl(QStringLiteral("file:///etc/passwd")));
        QCOMPARE(w->currentTopic(), QStringLiteral("HelpMakeReport.html"));
        QVERIFY(w->findChild<QLabel *>("HelpStatusLabel")->text().contains(QStringLiteral("file:///etc/passwd")));
    }

    void escapeClosesTheWindow()
    {
        // The QPointer becomes null only when the window is destroyed, so the test proves that
        // Escape deletes the window rather than just hiding it.
        QPointer<HelpWindow> w = open(QStringLiteral("HelpMakeReport.html"));
        QVERIFY(w);
        QTest::keyClick(w->findChild<QTextBrowser *>("HelpBrowser"), Qt::Key_Escape);
        QTRY_VERIFY(w.isNull());
    }
};

QTEST_MAIN(TestHelpWindow)
#include "tst_HelpWindow.moc"
