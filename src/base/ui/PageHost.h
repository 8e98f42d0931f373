#pragma once

#include <QString>

class Page;
class Progress;
class Spinner;

// What a page needs from the window around it. The main window implements it; a test builds a
// page alone over a fake host. A page never reaches another page through its host: changes the
// other pages care about go through the notifiers of the register, the catalogues and the journal.
class PageHost
{
public:
    virtual ~PageHost() = default;

    // The spinner put over a grid while the program waits for scales.
    virtual Spinner *spinner() = 0;
    // The progress panel of long operations.
    virtual Progress &progress() = 0;
    // Opens the work mode's help document.
    virtual void showHelp() = 0;
    // Makes a page the one shown (an upload without scales sends the user to the register).
    virtual void showPage(Page *page) = 0;
    // Saves the changed rows not yet saved on every page (an upload sends what the user sees).
    virtual void commitAllPendingEdits() = 0;
};
