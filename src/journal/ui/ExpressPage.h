#pragma once

#include "app/ui/Page.h"

class ExpressPage : public Page
{
    Q_OBJECT
public:
    explicit ExpressPage(TMainForm *mainForm);
};
