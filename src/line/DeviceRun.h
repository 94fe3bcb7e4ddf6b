#pragma once
// One device's run of a job: what every runner works with (the job, the device, its dialogs
// and its observers), and a connection made the same way for all of them.

#include <QString>
#include <memory>

#include "line/LineEvents.h"
#include "line/LineJob.h"
#include "session/CliSession.h"

class DeviceRun {
public:
    DeviceRun(const LineJob& job, const LineEnvironment& environment, LineDevice& device,
              SessionDialogs& dialogs, LineObserver& events, bool recorded);

    // Tells `line` to the user (nothing for an empty line).
    void Tell(const QString& line) const;
    // The observers learn what happened to a slot.
    void Changed(const SlotChange& change) const { m_events.SlotChanged(device, change); }
    // True when an observer keeps a record of each slot changed: then the run loads what a
    // slot holds before changing it.
    bool Recorded() const { return m_recorded; }
    // From now on progress is the fraction `from`..`to` of the job, `step` the words for it
    // (empty: the session's own, "reading the slot back").
    void Stage(double from, double to, const QString& step = QString());
    // `within` of the current stage; `what` is the session's words for it, told unless the
    // stage has words of its own or `own` says they are more precise (the slot being loaded).
    void Progress(double within, const QString& what, bool own = false);

    // The port of the job, or of the one matching device: CLI_OK, else the failure told.
    SessionResult ChoosePort();
    // The device's port where it is known, else the job's ("" when it is to be found).
    QString KnownPort() const {
        return device.port.location.isEmpty() ? job.Port() : device.port.location;
    }
    SessionPace Pace() const { return {job.tickMs, job.timeoutSeconds}; }

    const LineJob& job;
    const LineEnvironment& environment;
    LineDevice& device;
    SessionDialogs& dialogs;

private:
    LineObserver& m_events;
    bool m_recorded;
    double m_from = 0;
    double m_to = 1;
    double m_done = 0;  // of the job, as last told
    QString m_step;
};

// One connection to the device for a job: port chosen, slots loaded; disconnects when it ends.
class Connection {
public:
    explicit Connection(DeviceRun& run);
    ~Connection();
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    // Chooses the port, connects and loads `needed`. Ok, or the failure already told; after
    // a malformed answer in the load the session is still connected (Usable()).
    SessionResult Open(const SlotSet& needed);
    bool Usable() const { return m_session && m_session->IsIdle(); }
    CliSession& Session() { return *m_session; }
    const PortChoice& Port() const { return m_run.device.port; }
    // The slot's copy when it came from the device in this connection's load.
    std::optional<QByteArray> CopyIfLoaded(int slot) const;

private:
    DeviceRun& m_run;
    std::unique_ptr<CliSession> m_session;
};

// Every slot, or none.
inline SlotSet AllSlots() {
    return SlotSet().set();
}
