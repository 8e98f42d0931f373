#pragma once

#include "base/WorkMode.h"

#include <QList>
#include <QString>
#include <QStringList>

// The program's help: its HTML documents (one per work mode, and mode 0's index of them), built
// into the program so that help never depends on a file beside it or on an outside viewer. The
// documents are split into sections at their headings, each with an anchor, for the contents
// list and the search. A topic names a place in them: a document's file name with an optional
// anchor, "HelpMakeReport.html#express".
namespace Help {

struct Section {
    QString anchor; // the heading's id, or one given to it here ("s3")
    QString title;  // the heading's text
    int level = 1;  // 1 for the document's title, 2 and 3 below it
    QString text;   // the section's plain text, heading included, for the search
};

struct Document {
    QString fileName; // "HelpMakeReport.html"
    QString title;    // its title without the program's name: "Экспресс-отчёт"
    QString html;     // the HTML with an anchor at every heading
    QList<Section> sections;
};

struct Hit {
    QString document; // file name
    QString anchor;   // the section's anchor
    QString title;    // "section — document"
    QString excerpt;  // the text around the first word found
};

// Every help document, the index first and then in the order of the work modes.
const QList<Document> &documents();
// The document with that file name, or nullptr.
const Document *document(const QString &fileName);

// The document of a work mode: mode 0's is the index of all documents.
QString documentOf(WorkMode mode);
// The help of one page of the main window (by its object name) in a work mode: the section of
// that mode's document about the page; the mode's document when it has no section for it.
QString topicForPage(WorkMode mode, const QString &pageName);
// The document and anchor of a topic; an unknown document gives an empty document name.
void splitTopic(const QString &topic, QString *fileName, QString *anchor);

// Words as the search compares them: case folded, "ё" read as "е", split at blanks.
QStringList searchWords(const QString &query);
// The sections that hold every word of the query, sections of `preferred` first, then in the
// documents' order.
QList<Hit> search(const QString &query, const QString &preferred = QString());

} // namespace Help
