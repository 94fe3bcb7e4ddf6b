#pragma once
// How a device's run reports: one observer interface, told on the device's own thread as
// the run goes (started, progress, each slot changed, ended). The journal is one observer,
// the program's face another. Every reason is a value; nothing is read back from text.

#include <QByteArray>
#include <QString>
#include <optional>

#include "line/Reports.h"
#include "link/DeviceDiscovery.h"

class SessionDialogs;

// A device of the run as the events name it. A job on one device without a port names its
// device once it has found it: until then the port is empty.
struct LineDevice {
    PortChoice port;
    QString serialNumber;  // "" where the system does not know it
    QString label;         // how its lines are told apart: its port name (ttyACM0, pts/3)
};

// One operation on a slot: a write, a removal, or a save of the slot to a local file.
struct SlotChange {
    int slot = -1;
    QString action;  // "write", "remove", "save"
    QString file;    // empty: none
    qint64 size = 0;
    // The slot's bytes on the device before and after, where known.
    std::optional<QByteArray> before;
    std::optional<QByteArray> after;
    bool verified = false;
    bool done = false;
    QString reason;  // why it failed
};

// A slot saved whole to `file`.
inline SlotChange SavedToFile(int slot, const QString& file, const QByteArray& bytes) {
    SlotChange change;
    change.slot = slot;
    change.action = QStringLiteral("save");
    change.file = file;
    change.size = bytes.size();
    change.before = change.after = bytes;
    change.done = true;
    return change;
}

// How a device's run ended.
struct DeviceOutcome {
    int code = CLI_OK;
    QString reason;  // why it failed; "" when it did not
    double seconds = 0;
    bool ran = false;  // false: the device was left alone
    // What keeping the run's record cost, when some of it could not be kept: one line.
    QString recordLost;
};

class LineObserver {
public:
    virtual ~LineObserver() = default;
    virtual void DeviceStarted(const LineDevice& /*device*/) {}
    // `fraction` of the device's job is done (0..1); `step` says what is under way
    // ("loading slot 3", "writing slot 0", "verifying slot 0").
    virtual void Progress(const LineDevice& /*device*/, double /*fraction*/,
                          const QString& /*step*/) {}
    virtual void SlotChanged(const LineDevice& /*device*/, const SlotChange& /*change*/) {}
    // `result` holds what the run found or did, for an observer that shows it.
    virtual void DeviceEnded(const LineDevice& /*device*/, const DeviceOutcome& /*outcome*/,
                             const CommandResult& /*result*/) {}
    // One line saying what this observer failed to keep of `device`'s run, or "".
    virtual QString Lost(const LineDevice& /*device*/) const { return {}; }
    // True when it keeps what each changed slot held before: the runs then load those slots.
    virtual bool KeepsSlots() const { return false; }
};

// The person at the station: the observer that also asks the run's questions and hears its
// lines, through dialogs of the device's own (used between DeviceStarted and DeviceEnded, on
// the device's thread).
class LineFace : public LineObserver {
public:
    virtual SessionDialogs& Dialogs(const LineDevice& device) = 0;
};
