#pragma once

#include "app/ui/Page.h"

class ReportsPage : public Page
{
    Q_OBJECT
public:
    explicit ReportsPage(TMainForm *mainForm);
};
