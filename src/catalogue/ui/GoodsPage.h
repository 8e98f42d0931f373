#pragma once

#include "app/ui/Page.h"

class GoodsPage : public Page
{
    Q_OBJECT
public:
    explicit GoodsPage(TMainForm *mainForm);
};
