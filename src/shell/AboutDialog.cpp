/*
 * Builds the "О программе" dialog from top to bottom: a header with the application icon (when one
 * is set) beside a plain-text block with the version, the build date and the two licence names,
 * then a wrapped note on how the licences combine, a read-only table of the libraries used, a
 * notice on where the licence texts are and a Close button. addToHelpButton attaches a menu to an
 * existing tool button, and each time its action is chosen it builds a fresh dialog over that
 * button's window.
 */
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
    // With no application icon the header holds only the title, which takes the full width through
    // its stretch factor of 1.
    const QIcon icon = QApplication::windowIcon();
    if (!icon.isNull()) {
        auto *picture = new QLabel(this);
        picture->setPixmap(icon.pixmap(64, 64));
        head->addWidget(picture, 0, Qt::AlignTop);
    }
    auto *title = new QLabel(this);
    title->setObjectName(QStringLiteral("AboutTitleLabel"));
    // Plain text keeps the substituted values from being read as rich text, and the \n breaks stay
    // as line breaks.
    title->setTextFormat(Qt::PlainText);
    // The multi-argument arg fills %1 to %4 in one pass, so a % sign inside one value is not
    // substituted again.
    title->setText(QStringLiteral("ЛИНТОР: Весотрек\nВерсия %1\nСборка от %2\n"
                                  "Лицензия исходного кода: %3\nЛицензия программы в сборке: %4")
                       .arg(GetVersionText(), buildDateText(), programLicenceName(), distributedLicenceName()));
    title->setTextInteractionFlags(Qt::TextSelectableByMouse);
    head->addWidget(title, 1);
    layout->addLayout(head);

    auto *combination = new QLabel(licenceCombinationText(), this);
    combination->setObjectName(QStringLiteral("AboutLicenceLabel"));
    combination->setWordWrap(true);
    combination->setTextInteractionFlags(Qt::TextSelectableByMouse);
    layout->addWidget(combination);

    auto *librariesLabel = new QLabel(QStringLiteral("Программа использует библиотеки:"), this);
    layout->addWidget(librariesLabel);
    const QList<UsedLibrary> libraries = usedLibraries();
    // One row per library and five columns, matching both the header labels and the cells array
    // below; an empty list leaves only the header row.
    auto *grid = new QTableWidget(int(libraries.size()), 5, this);
    grid->setObjectName(QStringLiteral("AboutLibrariesGrid"));
    grid->setAccessibleName(librariesLabel->text());
    grid->setHorizontalHeaderLabels({QStringLiteral("Библиотека"), QStringLiteral("Версия"), QStringLiteral("Лицензия"),
                                     QStringLiteral("Пакет Debian"), QStringLiteral("Для чего")});
    grid->verticalHeader()->hide();
    grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    grid->setSelectionBehavior(QAbstractItemView::SelectRows);
    for (int row = 0; row < libraries.size(); ++row) {
        const UsedLibrary &library = libraries.at(row);
        // An empty version shows a dash, so the column never has blank cells; the order of the
        // cells must follow the header labels.
        const QString cells[] = {library.name, library.version.isEmpty() ? QStringLiteral("—") : library.version,
                                 library.licence, library.package, library.use};
        for (int column = 0; column < 5; ++column)
            grid->setItem(row, column, new QTableWidgetItem(cells[column]));
    }
    grid->resizeColumnsToContents();
    // The columns are first sized to their contents, then the last one, "Для чего", takes whatever
    // width is left.
    grid->horizontalHeader()->setStretchLastSection(true);
    layout->addWidget(grid);

    auto *notice = new QLabel(QStringLiteral("Тексты лицензий: файл copyright среди документов программы "
                                             "(в Debian — /usr/share/doc/vesotrek/copyright) и файлы "
                                             "/usr/share/doc/<пакет>/copyright пакетов библиотек."),
                              this);
    notice->setWordWrap(true);
    layout->addWidget(notice);

    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
    // The Close button of a QDialogButtonBox emits rejected, so closing goes through reject.
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);
    resize(980, 560); // licences and packages in view on a 1024-pixel screen
}

void AboutDialog::addToHelpButton(QToolButton *button)
{
    auto *menu = new QMenu(button);
    QAction *about = menu->addAction(QStringLiteral("О программе…"));
    about->setObjectName(QStringLiteral("AboutAction"));
    // The button is the connection's context, so the connection ends when the button is destroyed.
    QObject::connect(about, &QAction::triggered, button, [button] {
        auto *dialog = new AboutDialog(button->window());
        // Each dialog is heap-made; deleting it on close keeps repeated openings from piling up
        // under the window, and open() returns at once.
        dialog->setAttribute(Qt::WA_DeleteOnClose);
        dialog->open();
    });
    button->setMenu(menu);
    // MenuButtonPopup keeps the button's own click apart from the arrow that drops the menu.
    button->setPopupMode(QToolButton::MenuButtonPopup);
}
