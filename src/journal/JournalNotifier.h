#pragma once

#include <QObject>

// Tells whoever shows the journal that a new one was imported into `reportTable` (a download, or
// a journal file opened on the express page). The reports page then re-reads its grid, its
// counter and its report selectors. The listeners run at once, before the importer goes on.
class JournalNotifier : public QObject
{
    Q_OBJECT
public:
    static JournalNotifier *instance();
    static void journalImported() { emit instance()->imported(); }

signals:
    void imported();
};
