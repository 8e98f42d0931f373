#pragma once

#include <QString>
#include <QVariant>

// How the user arranged a view (a split's sizes, a grid's columns), kept per work mode in
// "Settings.ini" under [Views] and given back at the next start. Without a settings file (tests
// of a page alone) nothing is kept.
QVariant LoadViewState(const QString &name);
void SaveViewState(const QString &name, const QVariant &state);
