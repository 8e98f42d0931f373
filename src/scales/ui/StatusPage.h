#pragma once

#include "app/ui/Page.h"

class StatusPage : public Page
{
    Q_OBJECT
public:
    explicit StatusPage(TMainForm *mainForm);

    // The grid the shut-down spinner stands on.
    QWidget *statusGrid() { return this; }
};
