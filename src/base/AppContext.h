#pragma once

#include "base/AppSettings.h"
#include "base/WorkMode.h"

#include <QString>

#include <memory>

// Program-wide values set by start-up and read by the subsystems.
struct AppContext {
    WorkMode mode = WorkMode::UploadGoods;
    QString dataFolder; // ends with the separator
    std::unique_ptr<AppSettings> settings;
    int refreshPeriod = 0; // seconds; 0 = periodic status refresh off
    bool enableLog = true;
    bool startupDone = false;         // StartupDone
    bool statusRefreshPaused = false; // StatusRefreshPaused: a status-page operation runs
    bool statusRefreshBusy = false;   // StatusRefreshBusy: a timer-started poll cycle runs

    QString dataFile(const QString &bareName) const { return dataFolder + bareName; }
};

AppContext &appContext();
