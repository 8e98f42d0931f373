#include "shell/AboutDialog.h"

#include "base/BuildInfo.h"
#include "base/Version.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QHeaderView>
#include <QIcon>
#include <QLabel>
#include <QMenu>
#include <QTableWidget>
#include <QToolButton>
#include <QVBoxLayout>

AboutDialog::AboutDialog(QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("AboutDialog"));
    setWindowTitle(QStringLiteral("О программе"));

    auto *layout = new QVBoxLayout(this);
    auto *head = new QHBoxLayout;
    const QIcon icon = QApplication::windowIcon();
    if (!icon.isNull()) {
        auto *picture = new QLabel(this);
        picture->setPixmap(icon.pixmap(64, 64));
        head->addWidget(picture, 0, Qt::AlignTop);
    }
    auto *title = new QLabel(this);
    title->setObjectName(QStringLiteral("AboutTitleLabel"));
    title->setTextFormat(Qt::PlainText);
    title->setText(QStringLiteral("ЛИНТОР: Весотрек\nВерсия %1\nСборка от %2\nЛицензия %3")
                       .arg(GetVersionText(), buildDateText(), programLicenceName()));
    title->setTextInteractionFlags(Qt::TextSelectableByMouse);
    head->addWidget(title, 1);
    layout->addLayout(head);

    auto *librariesLabel = new QLabel(QStringLiteral("Программа использует библиотеки:"), this);
    layout->addWidget(librariesLabel);
    const QList<UsedLibrary> libraries = usedLibraries();
    auto *grid = new QTableWidget(int(libraries.size()), 4, this);
    grid->setObjectName(QStringLiteral("AboutLibrariesGrid"));
    grid->setAccessibleName(librariesLabel->text());
    grid->setHorizontalHeaderLabels({QStringLiteral("Библиотека"), QStringLiteral("Версия"), QStringLiteral("Лицензия"),
                                     QStringLiteral("Для чего")});
    grid->verticalHeader()->hide();
    grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    grid->setSelectionBehavior(QAbstractItemView::SelectRows);
    for (int row = 0; row < libraries.size(); ++row) {
        const UsedLibrary &library = libraries.at(row);
        const QString cells[] = {library.name, library.version, library.licence, library.use};
        for (int column = 0; column < 4; ++column)
            grid->setItem(row, column, new QTableWidgetItem(cells[column]));
    }
    grid->resizeColumnsToContents();
    grid->horizontalHeader()->setStretchLastSection(true);
    layout->addWidget(grid);

    auto *notice = new QLabel(QStringLiteral("Тексты лицензий: файл copyright среди документов программы "
                                             "(в Debian — /usr/share/doc/vesotrek/copyright)."),
                              this);
    notice->setWordWrap(true);
    layout->addWidget(notice);

    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);
    resize(640, 420);
}

void AboutDialog::addToHelpButton(QToolButton *button)
{
    auto *menu = new QMenu(button);
    QAction *about = menu->addAction(QStringLiteral("О программе…"));
    about->setObjectName(QStringLiteral("AboutAction"));
    QObject::connect(about, &QAction::triggered, button, [button] {
        auto *dialog = new AboutDialog(button->window());
        dialog->setAttribute(Qt::WA_DeleteOnClose);
        dialog->open();
    });
    button->setMenu(menu);
    button->setPopupMode(QToolButton::MenuButtonPopup);
}
