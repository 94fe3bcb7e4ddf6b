#pragma once
// What a run does on each device: which devices take part, and for each the runner it runs,
// or why it is left alone. Everything here is decided, and every input checked, before any
// port is opened.

#include <QString>
#include <QStringList>
#include <functional>
#include <vector>

#include "line/ApplyPlan.h"
#include "line/LineEvents.h"
#include "line/LineJob.h"
#include "line/Reports.h"

class DeviceRun;
using JobRunner = std::function<CommandResult(DeviceRun&)>;

// One device's part of the run.
struct DeviceTask {
    LineDevice device;
    JobRunner run;  // empty when the device is left alone: then `code` and `reason` say why
    int code = CLI_OK;
    QString reason;
};

// The port of `job`'s --port, or of the one matching device among `listed`; a failure's
// message is not told yet.
SessionResult ChooseOnePort(const LineJob& job, const std::vector<ComDeviceInfo>& listed,
                            PortChoice& port);

// The devices of a run of several: every port of the job in the order given, or with `all`
// every matching device plugged in, in port order (or, for a manifest that maps devices and
// no port, the one matching device). Ok, or the failure, not told yet.
SessionResult FindStationDevices(const LineJob& job, DeviceLister& lister,
                                 std::vector<LineDevice>& devices);

// Each device's task, and a task for each device the job names that is not among
// `devices`. `runner` is the job's own; `plan` the apply's manifest, already planned. A
// folder the run creates for a backup of several is added to `created`. Ok, or the bad
// input (then no device is touched), not told yet.
SessionResult PlanStation(const LineJob& job, const JobRunner& runner, const JobPlan& plan,
                          const std::vector<LineDevice>& devices, std::vector<DeviceTask>& tasks,
                          QStringList& created);

// Whether location `a` comes before `b`: text in order, runs of digits by their value
// (ttyACM2 before ttyACM10).
bool PortOrder(const QString& a, const QString& b);
