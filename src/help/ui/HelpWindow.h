#pragma once

#include <QStringList>
#include <QWidget>

class QLabel;
class QLineEdit;
class QListWidget;
class QTabWidget;
class QTextBrowser;
class QToolButton;
class QUrl;
class QTreeWidget;
class QTreeWidgetItem;

// The help window: the program's help documents with a contents list and a search, shown by the
// program itself (nothing outside it is started, so help works without a browser). Links between
// the documents are followed in the window; a link out of them is named, not opened.
class HelpWindow : public QWidget
{
    Q_OBJECT
public:
    // The one way to show help. topic: "HelpMakeReport.html#express" (Help::topicForPage gives the
    // topic of a page); an unknown one opens the index. The window of a top-level window is
    // reused: a second call turns it to the new topic and brings it up.
    static HelpWindow *showTopic(QWidget *parent, const QString &topic);

    explicit HelpWindow(QWidget *parent = nullptr);

    void openTopic(const QString &topic);
    // The document and anchor shown: "HelpMakeReport.html#express".
    QString currentTopic() const;

private:
    void buildContents();
    void followLink(const QUrl &link);
    void showDocument(const QString &fileName, const QString &anchor);
    void searchChanged(const QString &query);
    void highlightWords();
    void markInContents(const QUrl &source);

    QTabWidget *m_side = nullptr;
    QTreeWidget *m_contents = nullptr;
    QLineEdit *m_searchEdit = nullptr;
    QListWidget *m_hits = nullptr;
    QLabel *m_hitCount = nullptr;
    QTextBrowser *m_browser = nullptr;
    QLabel *m_status = nullptr;
    QToolButton *m_back = nullptr;
    QToolButton *m_forward = nullptr;
    QToolButton *m_home = nullptr;
    QStringList m_highlighted; // the search's words, marked in the document shown
};
