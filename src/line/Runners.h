#pragma once
// One runner per job. Each runs over one device's run (DeviceRun.h) and returns how it ended
// (Reports.h): its exit code and what it found or did. What went wrong on the way has been
// told through the run's dialogs, or is the result's closing line.

#include <vector>

#include "line/ApplyPlan.h"
#include "line/Reports.h"

class DeviceRun;

CommandResult RunPorts(DeviceRun& run);
CommandResult RunList(DeviceRun& run);
CommandResult RunRead(DeviceRun& run);
CommandResult RunWrite(DeviceRun& run);
CommandResult RunRemove(DeviceRun& run);
CommandResult RunSummary(DeviceRun& run);
CommandResult RunApply(DeviceRun& run);
CommandResult RunBackup(DeviceRun& run);
CommandResult RunRestore(DeviceRun& run);
CommandResult RunCheck(DeviceRun& run);

// apply's and restore's run over one device: the steps, checked already, written and erased
// in order, each written slot read back when `verify`.
CommandResult RunApplySteps(DeviceRun& run, const std::vector<ApplyStep>& steps, bool verify);

// Backup into `folder` (the job's own folder, or a device's inside a backup of several).
CommandResult RunBackupInto(DeviceRun& run, const QString& folder);
