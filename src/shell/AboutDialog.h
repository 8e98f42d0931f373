#pragma once

#include <QDialog>

class QToolButton;

// "О программе": the version, the build date, the program's licence and the libraries it runs on
// with theirs.
class AboutDialog : public QDialog
{
    Q_OBJECT
public:
    explicit AboutDialog(QWidget *parent = nullptr);

    // Gives a help button a drop-down with "О программе…" beside its own click, which still opens
    // the help document. The box opens without blocking and deletes itself when closed.
    static void addToHelpButton(QToolButton *button);
};
