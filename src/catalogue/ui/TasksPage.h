#pragma once

#include "app/ui/Page.h"

class TasksPage : public Page
{
    Q_OBJECT
public:
    explicit TasksPage(TMainForm *mainForm);
};
