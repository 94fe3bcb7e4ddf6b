/*
 * Carries one device's run of a job. DeviceRun holds the current stage of the job and turns the
 * session's fraction of a transfer into progress of the whole job, which it tells the observers.
 * Connection chooses the port through DeviceRun, creates the session, and routes the session's
 * transfer progress back into DeviceRun::Progress. A runner calls Stage before each phase so that
 * later Progress calls land inside that phase's share of the job. When the Connection goes out of
 * scope, its session is disconnected.
 */
#include "line/DeviceRun.h"

#include <algorithm>

#include "line/StationPlan.h"

DeviceRun::DeviceRun(const LineJob& given, const LineEnvironment& env, LineDevice& named,
                     SessionDialogs& asked, LineObserver& events, bool recorded)
    : job(given),
      environment(env),
      device(named),
      dialogs(asked),
      m_events(events),
      m_recorded(recorded) {}

void DeviceRun::Tell(const QString& line) const {
    if (!line.isEmpty()) dialogs.Tell(line);
}

void DeviceRun::Stage(double from, double to, const QString& step) {
    m_from = from;
    m_to = to;
    m_step = step;
    // With words of its own, the stage is told at once at its start; without them, nothing is told
    // until the session reports.
    if (!m_step.isEmpty()) Progress(0, m_step);
}

void DeviceRun::Progress(double within, const QString& what, bool own) {
    // Between two transfers the engine measures nothing: the job does not go back for that.
    m_done = std::max(m_done, m_from + (m_to - m_from) * std::clamp(within, 0.0, 1.0));
    // Example: after Stage(0.25, 0.5), Progress(0.4) tells 0.35; a later Progress(0.2) would give
    // 0.30, so 0.35 is told again.
    m_events.Progress(device, m_done, own || m_step.isEmpty() ? what : m_step);
}

SessionResult DeviceRun::ChoosePort() {
    // Several devices were found, with their serial numbers, before their runs began.
    if (!device.port.location.isEmpty()) return {};
    std::vector<ComDeviceInfo> listed;
    environment.lister.EnumerateComDevices(listed);
    // A failed choice is told here, then moved from message to told, leaving message empty.
    if (SessionResult chosen = ChooseOnePort(job, listed, device.port); !chosen.ok()) {
        Tell(chosen.message);
        chosen.told = std::move(chosen.message);
        chosen.message.clear();
        return chosen;
    }
    // The serial number comes from the listed entry at the chosen location; with no match it keeps
    // its earlier value.
    for (const ComDeviceInfo& info : listed)
        if (info.location == device.port.location) device.serialNumber = info.serialNumber;
    return {};
}

Connection::Connection(DeviceRun& run) : m_run(run) {}

Connection::~Connection() {
    if (m_session) m_session->Disconnect();
}

SessionResult Connection::Open(const SlotSet& needed) {
    if (SessionResult chosen = m_run.ChoosePort(); !chosen.ok()) return chosen;
    m_session =
        std::make_unique<CliSession>(m_run.environment.ports, m_run.dialogs, m_run.device.port,
                                     m_run.Pace(), m_run.environment.stops);
    m_session->SetHeadway([this](const QString& what, const TransferProgressView& progress) {
        // While a slot is loading, the words name that slot and pass own = true, so they replace
        // the stage's words.
        if (progress.loading && m_session->CurrentSlot() >= 0)
            m_run.Progress(progress.Fraction(),
                           QStringLiteral("loading slot %1").arg(m_session->CurrentSlot()), true);
        else
            m_run.Progress(progress.Fraction(), what);
    });
    SessionResult result = m_session->Connect(needed);
    m_run.Tell(result.message);
    // Same hand-off as in ChoosePort: once the message is told, it is carried in told and no
    // longer in message.
    if (!result.message.isEmpty()) result.told = std::move(result.message);
    return result;
}

std::optional<QByteArray> Connection::CopyIfLoaded(int slot) const {
    // Call only after Open has created the session.
    return m_session->Loaded(slot) ? std::optional(m_session->SlotCopy(slot)) : std::nullopt;
}
