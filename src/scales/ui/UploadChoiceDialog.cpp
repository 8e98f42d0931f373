/*
 * Asks which upload to make for the ticked scales: each scale's own goods, one task shared by all
 * of them, or the whole operator list. The three radio buttons sit in one button group, so only
 * one can be checked at a time, and goods starts checked. After the dialog is accepted, choice()
 * reads the buttons and the task list and returns the selection as an UploadChoice.
 */
#include "scales/ui/UploadChoiceDialog.h"

#include <QButtonGroup>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

UploadChoiceDialog::UploadChoiceDialog(QWidget *parent, int tickedScales, const QStringList &taskEntries)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("UploadChoiceDialog"));
    setWindowTitle(QStringLiteral("Загрузка в весы"));
    auto *layout = new QVBoxLayout(this);
    // The number of ticked scales is shown in the question text, so the user sees how many scales
    // the upload will reach.
    auto *question = new QLabel(QStringLiteral("Что загрузить в отмеченные весы (%1)?").arg(tickedScales), this);
    question->setObjectName(QStringLiteral("UploadChoiceQuestion"));
    layout->addWidget(question);

    m_goods =
        new QRadioButton(QStringLiteral("&Товары — в каждые весы те, что выбраны в столбце «Какие товары загружать»"),
                         this);
    m_goods->setObjectName(QStringLiteral("UploadGoodsChoice"));
    m_task = new QRadioButton(QStringLiteral("&Задание, одно для всех отмеченных весов:"), this);
    m_task->setObjectName(QStringLiteral("UploadTaskChoice"));
    m_taskBox = new QComboBox(this);
    m_taskBox->setObjectName(QStringLiteral("UploadTaskChoiceBox"));
    m_taskBox->setAccessibleName(QStringLiteral("Задание для загрузки"));
    m_taskBox->addItems(taskEntries);
    m_taskBox->setMaxVisibleItems(20);
    m_operators = new QRadioButton(QStringLiteral("&Операторы — весь список"), this);
    m_operators->setObjectName(QStringLiteral("UploadOperatorsChoice"));
    // The group parents to the dialog and makes the three buttons mutually exclusive.
    auto *group = new QButtonGroup(this);
    for (QRadioButton *button : {m_goods, m_task, m_operators})
        group->addButton(button);

    layout->addWidget(m_goods);
    auto *taskRow = new QHBoxLayout;
    taskRow->addWidget(m_task);
    // A stretch factor of 1 gives the task list all the spare width of its row.
    taskRow->addWidget(m_taskBox, 1);
    layout->addLayout(taskRow);
    layout->addWidget(m_operators);

    // With no tasks, the task button and list are disabled and their tooltip tells why, so the
    // task option cannot be picked.
    if (taskEntries.isEmpty()) {
        const QString reason = QStringLiteral("Список заданий пуст. Добавьте задание на странице «Задания».");
        for (QWidget *w : {static_cast<QWidget *>(m_task), static_cast<QWidget *>(m_taskBox)}) {
            w->setEnabled(false);
            w->setToolTip(reason);
        }
    }
    // Picking a task in the list means sending a task.
    connect(m_taskBox, &QComboBox::activated, m_task, [this] { m_task->setChecked(true); });
    // Checking goods by default means choice() has a valid answer even if the user changes
    // nothing.
    m_goods->setChecked(true);

    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    buttons->button(QDialogButtonBox::Ok)->setText(QStringLiteral("Загрузить"));
    buttons->button(QDialogButtonBox::Ok)->setObjectName(QStringLiteral("UploadChoiceOkButton"));
    buttons->button(QDialogButtonBox::Cancel)->setText(QStringLiteral("Отмена"));
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);
}

UploadChoice UploadChoiceDialog::choice() const
{
    // A checked task with no current item (index -1, as with an empty list) does not count as a
    // task and falls through to goods.
    if (m_task->isChecked() && m_taskBox->currentIndex() >= 0)
        return {WorkMode::UploadTask, m_taskBox->currentText()};
    if (m_operators->isChecked())
        return {WorkMode::UploadOperators, {}};
    return {WorkMode::UploadGoods, {}};
}
