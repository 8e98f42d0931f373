#pragma once

#include "app/ui/Page.h"

class OperatorsPage : public Page
{
    Q_OBJECT
public:
    explicit OperatorsPage(TMainForm *mainForm);
};
