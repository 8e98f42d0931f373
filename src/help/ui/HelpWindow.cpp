/*
 * Shows the help documents in a text browser beside a contents tree and a search tab, reusing one
 * help window per top-level window. showTopic() finds or creates the window; openTopic() splits a
 * topic into a document and an anchor; showDocument() sets the browser's source. Every change of
 * source then retitles the window, reapplies the search marks and selects the matching contents
 * entry. Clicked links are resolved and followed here, and a target that is not a known document
 * under the qrc help folder is refused with a note in the status label. The search list is rebuilt
 * on each change of the query text.
 */
#include "help/ui/HelpWindow.h"

#include "help/HelpLibrary.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPointer>
#include <QRegularExpression>
#include <QScreen>
#include <QShortcut>
#include <QSplitter>
#include <QStyle>
#include <QTabWidget>
#include <QTextBrowser>
#include <QTextDocument>
#include <QToolButton>
#include <QTreeWidget>
#include <QTreeWidgetItemIterator>
#include <QVBoxLayout>

namespace {

// Contents items and search hits store their topic under this role, either "file#anchor" or a bare
// file name, and openItem and openHit read it back.
constexpr int kTopicRole = Qt::UserRole + 1;
const QString kScheme = QStringLiteral("qrc");
const QString kFolder = QStringLiteral("/help/");

// This builds, for example, qrc:/help/HelpMakeReport.html#express. With an empty anchor no
// fragment is set at all, so hasFragment() stays false for currentTopic() and markInContents().
QUrl topicUrl(const QString &fileName, const QString &anchor)
{
    QUrl url;
    url.setScheme(kScheme);
    url.setPath(kFolder + fileName);
    if (!anchor.isEmpty())
        url.setFragment(anchor);
    return url;
}

// The help document a link points at, or an empty text for a link out of the help.
QString helpDocumentOf(const QUrl &url)
{
    // Both the qrc scheme and the help folder prefix are required, and the remaining name must be
    // a loaded document.
    if (url.scheme() != kScheme || !url.path().startsWith(kFolder))
        return QString();
    const QString name = url.path().mid(kFolder.size());
    return Help::document(name) ? name : QString();
}

// A text browser that reads only the help documents: anything else a document might name (a
// picture, a page on the disk or the net) reads as nothing.
class HelpBrowser : public QTextBrowser
{
public:
    using QTextBrowser::QTextBrowser;

    QVariant loadResource(int type, const QUrl &name) override
    {
        // Only HTML requests naming a loaded document are answered, and with its anchored html.
        // Images, style sheets and every other resource get an empty QVariant.
        if (type == QTextDocument::HtmlResource) {
            if (const Help::Document *doc = Help::document(helpDocumentOf(name)))
                return doc->html;
        }
        return QVariant();
    }
};

QToolButton *toolButton(QWidget *parent, const char *name, const QString &text, const QString &hint,
                        QStyle::StandardPixmap icon)
{
    auto *button = new QToolButton(parent);
    button->setObjectName(QLatin1String(name));
    button->setText(text);
    button->setToolTip(hint);
    button->setIcon(parent->style()->standardIcon(icon));
    button->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    button->setAutoRaise(true);
    return button;
}

// QPointer clears itself when the window deletes itself on close, so the next call without an
// owner builds a new window.
QPointer<HelpWindow> &ownerlessWindow()
{
    static QPointer<HelpWindow> window;
    return window;
}

} // namespace

HelpWindow *HelpWindow::showTopic(QWidget *parent, const QString &topic)
{
    // A window with an owner is looked up among the owner's direct children, so that top-level
    // window reuses the help window it already has.
    QWidget *owner = parent ? parent->window() : nullptr;
    HelpWindow *window =
        owner ? owner->findChild<HelpWindow *>(QString(), Qt::FindDirectChildrenOnly) : ownerlessWindow().data();
    if (!window) {
        window = new HelpWindow(owner);
        // Closing destroys the window, and the next showTopic() builds a fresh one.
        window->setAttribute(Qt::WA_DeleteOnClose);
        if (!owner)
            ownerlessWindow() = window;
    }
    window->openTopic(topic);
    window->show();
    window->raise();
    window->activateWindow();
    return window;
}

// Qt::Window makes it a window of its own, though it is still a child of its owner and is
// destroyed with it.
HelpWindow::HelpWindow(QWidget *parent) : QWidget(parent, Qt::Window)
{
    setObjectName(QStringLiteral("HelpWindow"));
    setWindowTitle(QStringLiteral("Справка"));

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(4, 4, 4, 4);

    auto *bar = new QHBoxLayout;
    m_back = toolButton(this, "HelpBackButton", QStringLiteral("Назад"), QStringLiteral("Предыдущая страница справки"),
                        QStyle::SP_ArrowBack);
    m_forward = toolButton(this, "HelpForwardButton", QStringLiteral("Вперёд"),
                           QStringLiteral("Следующая страница справки"), QStyle::SP_ArrowForward);
    m_home = toolButton(this, "HelpHomeButton", QStringLiteral("Все разделы"),
                        QStringLiteral("Справка по всем страницам программы"), QStyle::SP_DirHomeIcon);
    m_status = new QLabel(this);
    m_status->setObjectName(QStringLiteral("HelpStatusLabel"));
    m_status->setAccessibleDescription(QStringLiteral("Сообщение справки"));
    m_status->setWordWrap(true);
    bar->addWidget(m_back);
    bar->addWidget(m_forward);
    bar->addWidget(m_home);
    bar->addWidget(m_status, 1);
    layout->addLayout(bar);

    auto *splitter = new QSplitter(this);
    m_side = new QTabWidget(splitter);
    m_side->setObjectName(QStringLiteral("HelpSideTabs"));

    m_contents = new QTreeWidget(m_side);
    m_contents->setObjectName(QStringLiteral("HelpContents"));
    m_contents->setAccessibleName(QStringLiteral("Содержание справки"));
    m_contents->setHeaderHidden(true);
    m_contents->setColumnCount(1);
    m_side->addTab(m_contents, QStringLiteral("&Содержание"));

    auto *searchPage = new QWidget(m_side);
    auto *searchLayout = new QVBoxLayout(searchPage);
    searchLayout->setContentsMargins(4, 4, 4, 4);
    m_searchEdit = new QLineEdit(searchPage);
    m_searchEdit->setObjectName(QStringLiteral("HelpSearchEdit"));
    m_searchEdit->setAccessibleName(QStringLiteral("Слова для поиска в справке"));
    m_searchEdit->setPlaceholderText(QStringLiteral("Слова для поиска"));
    m_searchEdit->setClearButtonEnabled(true);
    m_hitCount = new QLabel(searchPage);
    m_hitCount->setObjectName(QStringLiteral("HelpSearchCountLabel"));
    m_hits = new QListWidget(searchPage);
    m_hits->setObjectName(QStringLiteral("HelpSearchResults"));
    m_hits->setAccessibleName(QStringLiteral("Найденные разделы справки"));
    m_hits->setWordWrap(true);
    searchLayout->addWidget(m_searchEdit);
    searchLayout->addWidget(m_hitCount);
    searchLayout->addWidget(m_hits, 1);
    m_side->addTab(searchPage, QStringLiteral("&Поиск"));

    m_browser = new HelpBrowser(splitter);
    m_browser->setObjectName(QStringLiteral("HelpBrowser"));
    m_browser->setAccessibleName(QStringLiteral("Текст справки"));
    // Links are followed here, never handed to the desktop.
    m_browser->setOpenLinks(false);
    m_browser->setOpenExternalLinks(false);

    splitter->addWidget(m_side);
    splitter->addWidget(m_browser);
    splitter->setStretchFactor(1, 1);
    // These are the starting widths; the stretch factor gives any extra width to the browser.
    splitter->setSizes({260, 640});
    layout->addWidget(splitter, 1);

    // The tree is filled before any topic opens, because markInContents() looks up the shown topic
    // in it.
    buildContents();

    connect(m_back, &QToolButton::clicked, m_browser, &QTextBrowser::backward);
    connect(m_forward, &QToolButton::clicked, m_browser, &QTextBrowser::forward);
    connect(m_home, &QToolButton::clicked, this, [this] { openTopic(Help::documentOf(WorkMode::FullStack)); });
    connect(m_browser, &QTextBrowser::backwardAvailable, m_back, &QToolButton::setEnabled);
    connect(m_browser, &QTextBrowser::forwardAvailable, m_forward, &QToolButton::setEnabled);
    // The buttons start disabled because the browser reports availability only when it changes;
    // after that they follow its history.
    m_back->setEnabled(false);
    m_forward->setEnabled(false);
    connect(m_browser, &QTextBrowser::anchorClicked, this, &HelpWindow::followLink);
    // This runs for every navigation, back and forward included, so the title, marks and contents
    // selection always follow the shown page.
    connect(m_browser, &QTextBrowser::sourceChanged, this, [this](const QUrl &source) {
        const Help::Document *doc = Help::document(helpDocumentOf(source));
        setWindowTitle(doc ? QStringLiteral("Справка — ") + doc->title : QStringLiteral("Справка"));
        highlightWords();
        markInContents(source);
    });

    const auto openItem = [this](QTreeWidgetItem *item) {
        if (item)
            openTopic(item->data(0, kTopicRole).toString());
    };
    // Both signals are handled, so an entry opens from the mouse as well as from the keyboard.
    connect(m_contents, &QTreeWidget::itemClicked, this, openItem);
    connect(m_contents, &QTreeWidget::itemActivated, this, openItem);
    connect(m_searchEdit, &QLineEdit::textChanged, this, &HelpWindow::searchChanged);
    const auto openHit = [this](QListWidgetItem *item) {
        if (item)
            openTopic(item->data(kTopicRole).toString());
    };
    connect(m_hits, &QListWidget::itemClicked, this, openHit);
    connect(m_hits, &QListWidget::itemActivated, this, openHit);
    // Return opens the first hit, which comes from the current document when it has one.
    connect(m_searchEdit, &QLineEdit::returnPressed, this, [this, openHit] {
        if (m_hits->count() > 0)
            openHit(m_hits->item(0));
    });

    auto *find = new QShortcut(QKeySequence::Find, this);
    connect(find, &QShortcut::activated, this, [this] {
        // Index 1 is the search page, the second tab added.
        m_side->setCurrentIndex(1);
        m_searchEdit->setFocus();
        m_searchEdit->selectAll();
    });
    auto *close = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    connect(close, &QShortcut::activated, this, &QWidget::close);

    // Room for the text beside the contents, within the screen it opens on.
    QSize size(920, 640);
    // On a screen with 800×600 available the window is 760×540; where 960×700 or more is available
    // it stays 920×640.
    if (const QScreen *screen = parent ? parent->screen() : QGuiApplication::primaryScreen())
        size = size.boundedTo(screen->availableGeometry().size() - QSize(40, 60));
    resize(size);
}

void HelpWindow::buildContents()
{
    // Level-1 sections are skipped because the top item already stands for the document. A level-3
    // section nests under the last level-2 item, or under the top item when no level-2 section has
    // come yet.
    for (const Help::Document &doc : Help::documents()) {
        auto *top = new QTreeWidgetItem(m_contents, {doc.title});
        top->setData(0, kTopicRole, doc.fileName);
        QTreeWidgetItem *lastSection = nullptr;
        for (const Help::Section &section : doc.sections) {
            if (section.level == 1)
                continue;
            QTreeWidgetItem *under = section.level == 3 && lastSection ? lastSection : top;
            auto *item = new QTreeWidgetItem(under, {section.title});
            item->setData(0, kTopicRole, QString(doc.fileName + QLatin1Char('#') + section.anchor));
            item->setToolTip(0, section.title);
            if (section.level == 2)
                lastSection = item;
        }
    }
}

void HelpWindow::openTopic(const QString &topic)
{
    QString fileName, anchor;
    Help::splitTopic(topic, &fileName, &anchor);
    // An unknown document falls back to the index, and its anchor is dropped because it belonged
    // to the other file.
    if (fileName.isEmpty()) {
        fileName = Help::documentOf(WorkMode::FullStack);
        anchor.clear();
    }
    showDocument(fileName, anchor);
}

void HelpWindow::showDocument(const QString &fileName, const QString &anchor)
{
    // A refused-link message is cleared so it does not outlive the next navigation.
    m_status->clear();
    const QUrl url = topicUrl(fileName, anchor);
    if (m_browser->source() == url && !anchor.isEmpty())
        m_browser->scrollToAnchor(anchor); // the same place again: bring it back into view
    else
        m_browser->setSource(url, QTextDocument::HtmlResource);
}

// This returns the same form that openTopic() takes, and an empty name for a page outside the
// help.
QString HelpWindow::currentTopic() const
{
    const QUrl source = m_browser->source();
    const QString name = helpDocumentOf(source);
    return source.hasFragment() ? name + QLatin1Char('#') + source.fragment() : name;
}

void HelpWindow::followLink(const QUrl &link)
{
    // A relative link is resolved against the shown page: "#express" inside HelpMakeReport.html
    // becomes qrc:/help/HelpMakeReport.html#express.
    const QUrl target = m_browser->source().resolved(link);
    const QString name = helpDocumentOf(target);
    // A link outside the help is not followed at all; its text is shown instead.
    if (name.isEmpty()) {
        m_status->setText(QStringLiteral("Ссылка ведёт за пределы справки и здесь не открывается: ")
                          + link.toDisplayString());
        return;
    }
    showDocument(name, target.fragment());
}

void HelpWindow::searchChanged(const QString &query)
{
    m_hits->clear();
    // The shown document is passed as preferred, so its sections are listed first.
    const QList<Help::Hit> hits = Help::search(query, helpDocumentOf(m_browser->source()));
    for (const Help::Hit &hit : hits) {
        auto *item = new QListWidgetItem(hit.title, m_hits);
        item->setData(kTopicRole, QString(hit.document + QLatin1Char('#') + hit.anchor));
        item->setToolTip(hit.excerpt);
    }
    if (query.trimmed().isEmpty())
        m_hitCount->clear();
    else if (hits.isEmpty())
        m_hitCount->setText(QStringLiteral("Ничего не найдено"));
    else
        m_hitCount->setText(QStringLiteral("Найдено разделов: %1").arg(hits.size()));
    // The words are kept so that each newly shown page is marked again.
    m_highlighted = Help::searchWords(query);
    highlightWords();
}

void HelpWindow::highlightWords()
{
    QList<QTextEdit::ExtraSelection> marks;
    QTextCharFormat marked;
    marked.setBackground(QColor(255, 236, 128));
    QTextDocument *doc = m_browser->document();
    for (const QString &word : std::as_const(m_highlighted)) {
        // Each letter in either case, and "е" as "ё" too, as the search reads them.
        QString pattern;
        // A folded word "еж" becomes "[еёЕЁ][жЖ]". Characters without a distinct upper case, such
        // as digits and punctuation, are escaped.
        for (const QChar c : word) {
            if (c == QChar(0x0435))
                pattern += QStringLiteral("[еёЕЁ]");
            else if (c.toUpper() != c)
                pattern += QLatin1Char('[') + QString(c) + QString(c.toUpper()) + QLatin1Char(']');
            else
                pattern += QRegularExpression::escape(QString(c));
        }
        const QRegularExpression expression(pattern);
        // Each search continues after the previous match. The limit of 2000 applies to all words
        // together, and once it is reached no later word adds a mark.
        for (QTextCursor at = doc->find(expression); !at.isNull() && marks.size() < 2000; at = doc->find(expression, at))
            marks.append({at, marked});
    }
    // This replaces any previous marks, so an empty list clears them.
    m_browser->setExtraSelections(marks);
}

void HelpWindow::markInContents(const QUrl &source)
{
    const QString document = helpDocumentOf(source);
    const QString topic = source.hasFragment() ? document + QLatin1Char('#') + source.fragment() : document;
    QTreeWidgetItem *best = nullptr;
    // An exact match on the topic wins and stops the walk. Failing that, the first item for the
    // bare document is used, as with a made-up "s1" anchor of a level-1 heading, which has no
    // entry in the tree.
    for (QTreeWidgetItemIterator it(m_contents); *it; ++it) {
        const QString itemTopic = (*it)->data(0, kTopicRole).toString();
        if (itemTopic == topic) {
            best = *it;
            break;
        }
        if (!best && itemTopic == document)
            best = *it;
    }
    if (!best)
        return;
    // The blocker keeps the programmatic selection from emitting the tree's signals while the
    // browser is the one that moved.
    const QSignalBlocker quiet(m_contents);
    m_contents->setCurrentItem(best);
    // Expanding the ancestors makes the item visible; expanding the item itself shows its
    // subsections.
    for (QTreeWidgetItem *up = best->parent(); up; up = up->parent())
        up->setExpanded(true);
    best->setExpanded(true);
    m_contents->scrollToItem(best);
}
