/*
 * Loads the help documents built into the program's resources, splits each into sections at its h1
 * to h3 headings, and answers lookups and word searches over them. load() reads the files and
 * parse() turns each into a Document, inserting a named anchor at every heading. documents() keeps
 * the result in a function-local static, so parsing happens once, on first use, and every later
 * caller shares that list. Queries and section texts both pass through fold(), so they are
 * compared in the same case-folded form, with ё read as е.
 */
#include "help/HelpLibrary.h"

#include <QFile>
#include <QHash>
#include <QRegularExpression>

namespace Help {

namespace {

QString fold(const QString &text)
{
    QString folded = text.toCaseFolded();
    // Case folding and a one-for-one letter swap keep the text's length, which search() relies on
    // to map a place in the folded text back to the original.
    folded.replace(QChar(0x0451), QChar(0x0435)); // ё → е: the documents write both
    return folded;
}

QString decodeEntities(QString text)
{
    static const QRegularExpression numeric(QStringLiteral("&#(x?)([0-9a-fA-F]+);"));
    QRegularExpressionMatch m;
    qsizetype from = 0;
    // Each numeric reference, decimal "&#65;" or hexadecimal "&#x41;", is replaced by its
    // character. A code of zero, one beyond the Unicode range, or one that fails to parse is
    // dropped. Scanning resumes just after the inserted text, so a produced character is never
    // read again.
    while ((m = numeric.match(text, from)).hasMatch()) {
        bool ok = false;
        const uint code = m.captured(2).toUInt(&ok, m.captured(1).isEmpty() ? 10 : 16);
        const QString ch = ok && code > 0 && code < 0x110000
                               ? QString::fromUcs4(reinterpret_cast<const char32_t *>(&code), 1)
                               : QString();
        text.replace(m.capturedStart(), m.capturedLength(), ch);
        from = m.capturedStart() + ch.size();
    }
    text.replace(QStringLiteral("&nbsp;"), QStringLiteral(" "));
    text.replace(QStringLiteral("&lt;"), QStringLiteral("<"));
    text.replace(QStringLiteral("&gt;"), QStringLiteral(">"));
    text.replace(QStringLiteral("&quot;"), QStringLiteral("\""));
    text.replace(QStringLiteral("&laquo;"), QStringLiteral("«"));
    text.replace(QStringLiteral("&raquo;"), QStringLiteral("»"));
    text.replace(QStringLiteral("&mdash;"), QStringLiteral("—"));
    // &amp; goes last, so text that spells out an escaped entity such as "&amp;lt;" ends as the
    // literal "&lt;" rather than "<".
    text.replace(QStringLiteral("&amp;"), QStringLiteral("&"));
    return text;
}

QString plainText(const QString &html)
{
    static const QRegularExpression tags(QStringLiteral("<[^>]*>"));
    static const QRegularExpression blanks(QStringLiteral("\\s+"));
    QString text = html;
    // Tags become a space rather than nothing, so that "a<br>b" stays two words. Entities are
    // decoded only after the tags are gone, so "&lt;b&gt;" survives as the visible text "<b>".
    // Runs of blanks then shrink to one space and the ends are trimmed.
    text.replace(tags, QStringLiteral(" "));
    return decodeEntities(text).replace(blanks, QStringLiteral(" ")).trimmed();
}

// "Весотрек — экспресс-отчёт" → "Экспресс-отчёт": every document is the program's.
QString shortTitle(const QString &title)
{
    QString t = title;
    static const QRegularExpression program(QStringLiteral("^\\s*Весотрек\\s*[—–-]\\s*"));
    t.remove(program);
    // Only the first letter is raised; the rest of the title keeps its case.
    if (!t.isEmpty())
        t[0] = t.at(0).toUpper();
    return t;
}

Document parse(const QString &fileName, const QString &source)
{
    Document doc;
    doc.fileName = fileName;
    static const QRegularExpression titleTag(QStringLiteral("<title>(.*?)</title>"),
                                             QRegularExpression::DotMatchesEverythingOption
                                                 | QRegularExpression::CaseInsensitiveOption);
    // A document without a <title> gives an empty capture, and the first section's heading stands
    // in for it further down.
    doc.title = shortTitle(plainText(titleTag.match(source).captured(1)));

    // Each heading gets a named anchor (the text browser scrolls to those) under its own id, or
    // a made-up one; the text from one heading to the next is its section.
    static const QRegularExpression heading(QStringLiteral("<h([1-3])(\\s[^>]*)?>(.*?)</h\\1>"),
                                            QRegularExpression::DotMatchesEverythingOption
                                                | QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression idAttribute(QStringLiteral("\\bid\\s*=\\s*\"([^\"]*)\""));
    static const QRegularExpression bodyEnd(QStringLiteral("</body>"), QRegularExpression::CaseInsensitiveOption);
    struct Found {
        qsizetype start, openEnd, end;
        int level;
        QString anchor, title;
    };
    QList<Found> found;
    // The lazy match must close at the level it opened, so an h2 holding other markup is still one
    // heading. openEnd marks where the heading's inner text starts, and the anchor goes there.
    for (const QRegularExpressionMatch &m : heading.globalMatch(source)) {
        Found f;
        f.start = m.capturedStart();
        f.openEnd = m.capturedStart(3);
        f.end = m.capturedEnd();
        f.level = m.captured(1).toInt();
        f.anchor = idAttribute.match(m.captured(2)).captured(1);
        if (f.anchor.isEmpty())
            f.anchor = QStringLiteral("s%1").arg(found.size() + 1);
        f.title = plainText(m.captured(3));
        found.append(f);
    }
    // Each section runs to the start of the next heading; the last one stops at </body>, or at the
    // end of the source when there is none.
    const qsizetype end = [&] {
        const qsizetype e = source.indexOf(bodyEnd);
        return e < 0 ? source.size() : e;
    }();
    for (int i = 0; i < found.size(); ++i) {
        const qsizetype next = i + 1 < found.size() ? found.at(i + 1).start : end;
        doc.sections.append({found.at(i).anchor, found.at(i).title, found.at(i).level,
                             plainText(source.mid(found.at(i).start, next - found.at(i).start))});
    }
    if (doc.title.isEmpty() && !doc.sections.isEmpty())
        doc.title = shortTitle(doc.sections.first().title);

    doc.html = source;
    // Anchors are inserted from the last heading back to the first, so each insertion leaves the
    // stored offsets of the earlier headings unchanged.
    for (qsizetype i = found.size() - 1; i >= 0; --i)
        doc.html.insert(found.at(i).openEnd, QStringLiteral("<a name=\"%1\"></a>").arg(found.at(i).anchor));
    return doc;
}

QList<Document> load()
{
    // The FullStack document comes first, then the modes numbered 1 to 6 in that order. A resource
    // that fails to open is skipped, so the list can hold fewer documents than modes.
    QStringList names{documentOf(WorkMode::FullStack)};
    for (int m = 1; m <= 6; ++m)
        names << documentOf(static_cast<WorkMode>(m));
    QList<Document> docs;
    for (const QString &name : std::as_const(names)) {
        QFile file(QStringLiteral(":/help/") + name);
        if (file.open(QIODevice::ReadOnly))
            docs.append(parse(name, QString::fromUtf8(file.readAll())));
    }
    return docs;
}

} // namespace

const QList<Document> &documents()
{
    // Built once on first call. Because a reference to this static is returned, pointers from
    // document() stay valid for the rest of the run.
    static const QList<Document> docs = load();
    return docs;
}

const Document *document(const QString &fileName)
{
    for (const Document &doc : documents())
        if (doc.fileName == fileName)
            return &doc;
    return nullptr;
}

QString documentOf(WorkMode mode)
{
    if (mode == WorkMode::FullStack)
        return QStringLiteral("HelpFullStack.html");
    // Every other mode's file name is its helpFile with ".html" appended.
    return QLatin1String(workModeInfo(mode).helpFile) + QStringLiteral(".html");
}

QString topicForPage(WorkMode mode, const QString &pageName)
{
    // The scales register is described in each uploading mode's document; mode 0 takes the goods'.
    const QString scalesDocument = mode == WorkMode::UploadTask || mode == WorkMode::UploadOperators
                                       ? documentOf(mode)
                                       : documentOf(WorkMode::UploadGoods);
    // A page missing from this table falls back to the mode's own document.
    static const QHash<QString, QString> pages{
        {QStringLiteral("GoodsSheet"), QStringLiteral("HelpUploadGoods.html#goods")},
        {QStringLiteral("OperatorsSheet"), QStringLiteral("HelpUploadOperators.html#operators")},
        {QStringLiteral("TaskSheet"), QStringLiteral("HelpUploadTask.html#tasks")},
        {QStringLiteral("ReportsSheet"), QStringLiteral("HelpDownloadJournal.html#reports")},
        {QStringLiteral("ExpressReportSheet"), QStringLiteral("HelpMakeReport.html#express")},
        {QStringLiteral("ScalesStatusSheet"), QStringLiteral("HelpScalesStatus.html#status")},
    };
    if (pageName == QLatin1String("ScalesSheet"))
        return scalesDocument + QStringLiteral("#scales");
    return pages.value(pageName, documentOf(mode));
}

void splitTopic(const QString &topic, QString *fileName, QString *anchor)
{
    // "HelpMakeReport.html#express" gives the name "HelpMakeReport.html" and the anchor "express".
    // For an unknown name the file name comes back empty, but the anchor is still filled.
    const qsizetype hash = topic.indexOf(QLatin1Char('#'));
    const QString name = hash < 0 ? topic : topic.left(hash);
    *anchor = hash < 0 ? QString() : topic.mid(hash + 1);
    *fileName = document(name) ? name : QString();
}

QStringList searchWords(const QString &query)
{
    static const QRegularExpression blanks(QStringLiteral("\\s+"));
    // SkipEmptyParts turns a blank query into an empty list, and search() treats that as no hits.
    return fold(query).split(blanks, Qt::SkipEmptyParts);
}

QList<Hit> search(const QString &query, const QString &preferred)
{
    const QStringList words = searchWords(query);
    QList<Hit> first, rest;
    if (words.isEmpty())
        return first;
    for (const Document &doc : documents()) {
        for (const Section &section : doc.sections) {
            const QString text = fold(section.text);
            bool all = true;
            for (const QString &word : words)
                all = all && text.contains(word);
            if (!all)
                continue;
            // The folded text keeps the original's length (ё and е are one letter each), so the
            // place found in it is the place in the text shown.
            const qsizetype at = text.indexOf(words.first());
            // The excerpt takes 40 characters before the first query word and 120 in all. A match
            // at 100 takes characters 60 to 179, with "…" before it, and "…" after it when the
            // section goes past 180. A match at 10 starts at 0 and gets no leading "…".
            const qsizetype from = qMax<qsizetype>(0, at - 40);
            QString excerpt = section.text.mid(from, 120).trimmed();
            if (from > 0)
                excerpt.prepend(QStringLiteral("…"));
            if (from + 120 < section.text.size())
                excerpt.append(QStringLiteral("…"));
            // A level-1 hit is the whole document, so only the document's title is shown.
            Hit hit{doc.fileName, section.anchor,
                    section.level == 1 ? doc.title : section.title + QStringLiteral(" — ") + doc.title, excerpt};
            (doc.fileName == preferred ? first : rest).append(hit);
        }
    }
    // Within each group the hits keep the documents' order and the order of sections inside each
    // document.
    return first + rest;
}

} // namespace Help
