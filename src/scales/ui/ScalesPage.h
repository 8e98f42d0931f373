#pragma once

#include "app/ui/Page.h"

class ScalesPage : public Page
{
    Q_OBJECT
public:
    explicit ScalesPage(TMainForm *mainForm);

    // Refills the goods/task selector of the scales page after goods or tasks changed.
    void refreshSelectGoodsBox() {}
};
