#pragma once

#include "base/WorkMode.h"
#include "scales/ScalesRegister.h"

#include <QDialog>
#include <QList>
#include <QSqlDatabase>

class QComboBox;
class QLabel;
class QPushButton;
class QTableWidget;

// "Скопировать из режима…": the user picks another work mode, sees its register and ticks the
// rows to copy into this mode's register. Rows whose address this register already holds are
// marked: the copy skips them. The copy itself is the caller's (CopyScalesRows).
class CopyScalesDialog : public QDialog
{
    Q_OBJECT
public:
    // db: this mode's register, to tell which addresses it already holds.
    CopyScalesDialog(QWidget *parent, const QSqlDatabase &db, WorkMode currentMode);

    WorkMode sourceMode() const;
    QList<ScalesRow> chosenRows() const;

    QComboBox *modeBox() const { return m_modeBox; }
    QTableWidget *rowsGrid() const { return m_grid; }
    QLabel *problemLabel() const { return m_problem; }
    QPushButton *copyButton() const { return m_copy; }

    // Shows the register of the mode chosen in the list (it is read again each time).
    void showChosenMode();

private:
    void updateCopyButton();

    QSqlDatabase m_db;
    QComboBox *m_modeBox;
    QLabel *m_problem;
    QTableWidget *m_grid;
    QPushButton *m_copy;
    QList<ScalesRow> m_rows; // the chosen mode's register, row by row as the grid shows it
};
