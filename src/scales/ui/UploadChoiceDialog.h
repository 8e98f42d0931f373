#pragma once

#include "base/WorkMode.h"

#include <QDialog>
#include <QString>
#include <QStringList>

class QComboBox;
class QRadioButton;

// What the mode with every catalogue sends to the ticked scales: the goods (each scale's own
// choice in "Какие товары загружать"), one task for all of them, or the operators.
struct UploadChoice {
    WorkMode catalogue = WorkMode::UploadGoods; // the mode whose upload is made
    QString taskEntry;                          // the chosen task's selector entry, for tasks
};

// Asked by "Загрузить в весы" in the mode with every catalogue. The task line is offered only
// when there is a task to choose.
class UploadChoiceDialog : public QDialog
{
    Q_OBJECT
public:
    UploadChoiceDialog(QWidget *parent, int tickedScales, const QStringList &taskEntries);

    UploadChoice choice() const;

    QRadioButton *goodsChoice() const { return m_goods; }
    QRadioButton *taskChoice() const { return m_task; }
    QRadioButton *operatorsChoice() const { return m_operators; }
    QComboBox *taskBox() const { return m_taskBox; }

private:
    QRadioButton *m_goods;
    QRadioButton *m_task;
    QRadioButton *m_operators;
    QComboBox *m_taskBox;
};
