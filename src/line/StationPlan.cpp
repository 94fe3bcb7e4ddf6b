/*
 * Turns a job and the devices found for it into one task per device, before any port opens.
 * FindStationDevices lists and labels the devices, and ChooseOnePort picks a single port when the
 * job names none. PlanStation makes a task for each device; apply, backup and restore plan their
 * runners per device, and other commands get the job's own runner. A device the plan cannot serve
 * gets no runner, only CLI_NOT_IN_JOB and a reason. Planning stops at the first bad input.
 */
#include "line/StationPlan.h"

#include <QDir>
#include <QFileInfo>
#include <algorithm>
#include <map>

#include "line/BackupNaming.h"
#include "line/Manifest.h"
#include "line/Runners.h"
#include "support/Folders.h"
#include "support/Text.h"

namespace {

// Returns empty when the location is not listed, as for a --port naming an unlisted port.
QString SerialAt(const std::vector<ComDeviceInfo>& listed, const QString& location) {
    for (const ComDeviceInfo& info : listed)
        if (info.location == location) return info.serialNumber;
    return {};
}

JobRunner Steps(std::vector<ApplyStep> steps, bool verify) {
    // The steps are moved into the closure, so each task's runner carries its own copy of the
    // list.
    return [steps = std::move(steps), verify](DeviceRun& run) {
        return RunApplySteps(run, steps, verify);
    };
}

// Every device runs the same steps.
void RunEverywhere(std::vector<DeviceTask>& tasks, const std::vector<ApplyStep>& steps,
                   bool verify) {
    for (DeviceTask& task : tasks) task.run = Steps(steps, verify);
}

SessionResult PlanApply(const LineJob& job, const JobPlan& plan, std::vector<DeviceTask>& tasks) {
    // With no manifest argument, the steps come from the slot write and remove options and run on
    // every device.
    if (job.arguments.isEmpty()) {
        std::vector<ApplyStep> steps;
        const SessionResult planned = PlanFromOptions(job.slotWrites, job.slotRemoves, steps);
        if (!planned.ok()) return planned;
        RunEverywhere(tasks, steps, job.verify);
        return {};
    }
    const QString manifest = job.arguments.front();
    if (!plan.perDevice) {
        RunEverywhere(tasks, plan.steps, job.verify);
        return {};
    }
    // taken marks the entries that some device claimed. An entry with a serial number matches on
    // it, one without matches on the port location, and the first matching entry wins.
    std::vector<bool> taken(plan.devices.size(), false);
    for (DeviceTask& task : tasks) {
        const LineDevice& device = task.device;
        const auto named =
            std::find_if(plan.devices.begin(), plan.devices.end(), [&](const DevicePlan& p) {
                return p.serialNumber.isEmpty() ? p.port == device.port.location
                                                : p.serialNumber == device.serialNumber;
            });
        if (named == plan.devices.end()) {
            task.code = CLI_NOT_IN_JOB;
            task.reason = QStringLiteral("%1 does not name this device; it was left alone")
                              .arg(OneLine(manifest));
            continue;
        }
        taken[static_cast<size_t>(named - plan.devices.begin())] = true;
        task.run = Steps(named->steps, job.verify);
    }
    // Each entry that no device claimed becomes a runner-less task after the found ones. Its label
    // is the port's file name, or the serial number when the entry gives no port.
    for (size_t i = 0; i < plan.devices.size(); ++i) {
        if (taken[i]) continue;
        DeviceTask absent;
        absent.device.port.location = plan.devices[i].port;
        absent.device.port.name = QFileInfo(plan.devices[i].port).fileName();
        absent.device.serialNumber = plan.devices[i].serialNumber;
        absent.device.label =
            plan.devices[i].port.isEmpty() ? plan.devices[i].serialNumber : absent.device.port.name;
        absent.code = CLI_NOT_IN_JOB;
        absent.reason = QStringLiteral("named by the job, but not plugged in");
        tasks.push_back(std::move(absent));
    }
    return {};
}

// Each device's folder inside a backup of several: named after its serial number, or else
// its port name.
QStringList FolderNames(const LineDevice& device) {
    // The serial-number name comes first when there is one. Backup uses only the first name, while
    // restore tries each in order.
    QStringList names;
    if (!device.serialNumber.isEmpty()) names << SafeFileName(device.serialNumber);
    names << SafeFileName(device.label);
    return names;
}

SessionResult PlanBackup(const LineJob& job, std::vector<DeviceTask>& tasks, QStringList& created) {
    const QString folder = job.arguments.front();
    const QFileInfo info(folder);
    if (info.exists() && !info.isDir())
        return {CLI_LOCAL_FILE, folder + QStringLiteral(": not a folder")};
    std::map<QString, QString> owners;  // folder name -> its device's label
    for (DeviceTask& task : tasks) {
        const QString name = FolderNames(task.device).front();
        // Two devices whose first folder names are equal, such as two with one serial number,
        // would write into one folder, so planning stops with a usage error naming both.
        if (const auto [at, fresh] = owners.emplace(name, task.device.label); !fresh)
            return {CLI_USAGE, QStringLiteral("%1 and %2 would share the backup folder %3")
                                   .arg(at->second, task.device.label, name)};
        task.run = [own = QDir(folder).filePath(name)](DeviceRun& run) {
            return RunBackupInto(run, own);
        };
    }
    // Made here, once: the devices' threads then only make their own folders inside.
    if (!info.exists()) {
        if (QString reason; !MakeFolders(folder, reason))
            return {CLI_LOCAL_FILE,
                    QStringLiteral("cannot create the folder %1: %2").arg(folder, reason)};
        // Only a folder made here is recorded, so the station can later remove it if it is still
        // empty.
        created << folder;
    }
    return {};
}

SessionResult PlanRestore(const LineJob& job, std::vector<DeviceTask>& tasks) {
    const QDir folder(job.arguments.front());
    const QString manifestName = QString::fromLatin1(MANIFEST_NAME);
    std::vector<ApplyStep> steps;
    // A manifest at the top of the folder is applied to every device, always with verification.
    if (QFileInfo::exists(folder.filePath(manifestName))) {
        const SessionResult planned =
            PlanFromManifest(folder.filePath(manifestName), job.exact, steps);
        if (!planned.ok()) return planned;
        RunEverywhere(tasks, steps, true);
        return {};
    }
    // A backup of several: each device takes its own folder.
    bool any = false;
    for (DeviceTask& task : tasks) {
        const QStringList names = FolderNames(task.device);
        const auto found = std::find_if(names.begin(), names.end(), [&](const QString& name) {
            return QFileInfo::exists(folder.filePath(name + u'/' + manifestName));
        });
        // A device with no folder of its own is left alone, and its reason lists the names that
        // were tried.
        if (found == names.end()) {
            task.code = CLI_NOT_IN_JOB;
            task.reason = QStringLiteral("no backup of this device in %1 (looked for %2)")
                              .arg(folder.path(), names.join(QStringLiteral(", ")));
            continue;
        }
        any = true;
        std::vector<ApplyStep> own;
        const SessionResult planned =
            PlanFromManifest(folder.filePath(*found + u'/' + manifestName), job.exact, own);
        // A manifest that fails to plan stops the whole planning, even after other devices were
        // planned.
        if (!planned.ok()) return planned;
        task.run = Steps(std::move(own), true);
    }
    // It is an error only when no device found its folder.
    if (!any)
        return {CLI_LOCAL_FILE, QStringLiteral("%1: no %2 in it, nor in a folder named after one "
                                               "of the devices")
                                    .arg(folder.path(), manifestName)};
    return {};
}

}  // namespace

// Walks both strings together, e.g. ttyACM2 against ttyACM10: the ttyACM prefix matches, then the
// digit runs 2 and 10 compare by value and give 2 < 10. Other characters compare by code unit.
bool PortOrder(const QString& a, const QString& b) {
    qsizetype i = 0, j = 0;
    while (i < a.size() && j < b.size()) {
        if (a[i].isDigit() && b[j].isDigit()) {
            const qsizetype si = i, sj = j;
            while (i < a.size() && a[i].isDigit()) ++i;
            while (j < b.size() && b[j].isDigit()) ++j;
            const qulonglong x = a.mid(si, i - si).toULongLong();
            const qulonglong y = b.mid(sj, j - sj).toULongLong();
            if (x != y) return x < y;
            // Runs of equal value, such as 01 and 1, are skipped past on both sides.
            continue;
        }
        if (a[i] != b[j]) return a[i] < b[j];
        ++i;
        ++j;
    }
    // When one side runs out, the one with less left comes first: tty sorts before ttyS0, and
    // equal strings give false both ways.
    return a.size() - i < b.size() - j;
}

SessionResult ChooseOnePort(const LineJob& job, const std::vector<ComDeviceInfo>& listed,
                            PortChoice& port) {
    // A --port is taken as given, without checking that it is listed.
    if (const QString location = job.Port(); !location.isEmpty()) {
        port = {QFileInfo(location).fileName(), location};
        return {};
    }
    const std::vector<PortChoice> ports = MatchingPorts(listed);
    if (ports.empty())
        return {CLI_NO_DEVICE, QStringLiteral("no device found (looking for %1); use --port to "
                                              "name a port")
                                   .arg(QString::fromUtf16(DEVICE_HARDWARE_ID))};
    // More than one match is refused, with each location on its own line to choose from.
    if (ports.size() > 1) {
        QString line = QStringLiteral("several devices found; choose one with --port:");
        for (const PortChoice& p : ports) line += QStringLiteral("\n  ") + p.location;
        return {CLI_SEVERAL_DEVICES, line};
    }
    port = ports.front();
    return {};
}

SessionResult FindStationDevices(const LineJob& job, DeviceLister& lister,
                                 std::vector<LineDevice>& devices) {
    std::vector<ComDeviceInfo> listed;
    lister.EnumerateComDevices(listed);
    if (job.all) {
        // With all, each matching location is taken once and the devices are then sorted by
        // PortOrder.
        for (const PortChoice& port : MatchingPorts(listed)) {
            const bool seen = std::any_of(devices.begin(), devices.end(), [&](const auto& d) {
                return d.port.location == port.location;
            });
            if (!seen) devices.push_back({port, SerialAt(listed, port.location), {}});
        }
        if (devices.empty())
            return {CLI_NO_DEVICE, QStringLiteral("no device found (looking for %1)")
                                       .arg(QString::fromUtf16(DEVICE_HARDWARE_ID))};
        std::sort(devices.begin(), devices.end(), [](const auto& a, const auto& b) {
            return PortOrder(a.port.location, b.port.location);
        });
    } else if (job.ports.size() > 1) {
        // Several --port locations keep the order given and are not checked against the listing.
        for (const QString& location : job.ports)
            devices.push_back(
                {{QFileInfo(location).fileName(), location}, SerialAt(listed, location), {}});
    } else {
        PortChoice port;
        if (SessionResult chosen = ChooseOnePort(job, listed, port); !chosen.ok()) return chosen;
        devices.push_back({port, SerialAt(listed, port.location), {}});
    }
    // Lines start with the port's name under /dev (ttyACM0, pts/3: a pseudo-terminal's name
    // alone is a bare number); where two devices share one, with the location.
    const auto nameOf = [](const PortChoice& port) {
        // For example, /dev/pts/3 becomes pts/3; a location outside /dev keeps the port's name.
        return port.location.startsWith(QStringLiteral("/dev/")) ? port.location.mid(5) : port.name;
    };
    for (LineDevice& device : devices) {
        const QString name = nameOf(device.port);
        const auto same = std::count_if(devices.begin(), devices.end(),
                                        [&](const auto& d) { return nameOf(d.port) == name; });
        // A name shared by two devices, or an empty name, falls back to the full location.
        device.label = same > 1 || name.isEmpty() ? device.port.location : name;
    }
    return {};
}

SessionResult PlanStation(const LineJob& job, const JobRunner& runner, const JobPlan& plan,
                          const std::vector<LineDevice>& devices, std::vector<DeviceTask>& tasks,
                          QStringList& created) {
    // Tasks are rebuilt from scratch, one per device in order, each starting at CLI_OK until a
    // planner says otherwise.
    tasks.clear();
    for (const LineDevice& device : devices) tasks.push_back({device, {}, CLI_OK, {}});
    const QString& command = job.command;
    if (command == QLatin1String("apply")) return PlanApply(job, plan, tasks);
    if (command == QLatin1String("backup")) return PlanBackup(job, tasks, created);
    if (command == QLatin1String("restore")) return PlanRestore(job, tasks);
    // list and check: the job as it is, on each device.
    for (DeviceTask& task : tasks) task.run = runner;
    return {};
}
