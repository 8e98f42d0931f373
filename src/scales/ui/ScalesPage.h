#pragma once

#include "app/ui/Page.h"

class ScalesPage : public Page
{
    Q_OBJECT
public:
    explicit ScalesPage(TMainForm *mainForm);
};
