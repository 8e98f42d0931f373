#pragma once

#include <QObject>

// Tells whoever shows a catalogue's rows elsewhere that the goods or the tasks changed (a row
// added, edited or deleted, or the catalogue replaced by an import). The scales page refills its
// goods/task selector on it. Whoever writes a catalogue from the UI thread calls the matching
// function; the listeners run at once, before the writer goes on.
class CatalogueNotifier : public QObject
{
    Q_OBJECT
public:
    static CatalogueNotifier *instance();
    static void goodsChanged() { emit instance()->goodsCatalogueChanged(); }
    static void tasksChanged() { emit instance()->tasksCatalogueChanged(); }

signals:
    void goodsCatalogueChanged();
    void tasksCatalogueChanged();
};
