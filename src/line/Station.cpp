/*
 * Runs one job on one device or on several at once and gathers how each ended. Station plans an
 * apply's manifest once, when it is built. Run either finds and plans the devices or makes a
 * single task, then hands each task to RunDevice, directly for one and on its own jthread for
 * several. RunDevice routes every event through Observers and turns the runner's result into a
 * DeviceOutcome. The threads share only the port mutex in Shared and each writes only its own slot
 * of the outcomes.
 */
#include "line/Station.h"

#include <QDir>
#include <chrono>
#include <mutex>
#include <thread>

#include "line/DeviceRun.h"
#include "line/Runners.h"

namespace {

// The shared provider opens each device's port; what went wrong with an open is kept for
// the device that asked, not for whichever opened last.
class OwnOpenErrors : public CommPortProvider {
public:
    OwnOpenErrors(CommPortProvider& shared, std::mutex& mutex) : m_shared(shared), m_mutex(mutex) {}
    std::unique_ptr<CommPort> Open(const QString& location) override {
        // The lock is held across both the open and the read of LastOpenError, so another device's
        // open cannot replace the error between the two calls.
        const std::lock_guard<std::mutex> guard(m_mutex);
        std::unique_ptr<CommPort> port = m_shared.Open(location);
        m_last = m_shared.LastOpenError();
        return port;
    }
    PortOpenError LastOpenError() const override { return m_last; }

private:
    CommPortProvider& m_shared;
    std::mutex& m_mutex;
    PortOpenError m_last;
};

// The events of a run, to the records first and then to the face.
class Observers : public LineObserver {
public:
    Observers(LineFace& face, const std::vector<LineObserver*>& records)
        : m_face(face), m_records(records) {}

    void DeviceStarted(const LineDevice& device) override {
        for (LineObserver* record : m_records) record->DeviceStarted(device);
        m_face.DeviceStarted(device);
    }
    void Progress(const LineDevice& device, double fraction, const QString& step) override {
        for (LineObserver* record : m_records) record->Progress(device, fraction, step);
        m_face.Progress(device, fraction, step);
    }
    void SlotChanged(const LineDevice& device, const SlotChange& change) override {
        for (LineObserver* record : m_records) record->SlotChanged(device, change);
        m_face.SlotChanged(device, change);
    }
    // The records keep `outcome` as the run ended; the face learns what keeping it cost.
    void DeviceEnded(const LineDevice& device, const DeviceOutcome& ended,
                     const CommandResult& result) override {
        // Only the first record that reports a loss is named. A run that had otherwise succeeded
        // becomes a local-file failure with that loss as its reason, while a failed run keeps its
        // own code. The records see the outcome unchanged, and m_outcome keeps the adjusted one
        // for RunDevice to return.
        DeviceOutcome outcome = ended;
        for (LineObserver* record : m_records) {
            record->DeviceEnded(device, ended, result);
            if (const QString lost = record->Lost(device);
                !lost.isEmpty() && outcome.recordLost.isEmpty()) {
                outcome.recordLost = lost;
                // A run whose record is not whole did not succeed.
                if (outcome.code == CLI_OK) {
                    outcome.code = CLI_LOCAL_FILE;
                    outcome.reason = lost;
                }
            }
        }
        m_outcome = outcome;
        m_face.DeviceEnded(device, outcome, result);
    }
    bool KeepsSlots() const override {
        return m_face.KeepsSlots() ||
               std::any_of(m_records.begin(), m_records.end(),
                           [](const LineObserver* record) { return record->KeepsSlots(); });
    }
    const DeviceOutcome& Outcome() const { return m_outcome; }

private:
    LineFace& m_face;
    const std::vector<LineObserver*>& m_records;
    DeviceOutcome m_outcome;
};

struct Shared {
    const LineJob& job;
    const LineEnvironment& environment;
    LineFace& face;
    const std::vector<LineObserver*>& records;
    std::mutex ports;
};

// The one way a device is run, whether alone or among several.
DeviceOutcome RunDevice(DeviceTask& task, Shared& shared) {
    LineDevice& device = task.device;
    Observers events(shared.face, shared.records);
    events.DeviceStarted(device);
    // A task with no runner is a device left alone: it is told its reason and reported as ended
    // with the task's code, and no port is opened for it.
    if (!task.run) {
        shared.face.Dialogs(device).Tell(task.reason);
        events.DeviceEnded(device, {task.code, task.reason, 0, false, {}}, {});
        return events.Outcome();
    }
    // Each device wraps the shared provider in its own OwnOpenErrors, so the open errors it sees
    // are its own; the lister and stops are passed on as they are.
    OwnOpenErrors ports(shared.environment.ports, shared.ports);
    const LineEnvironment environment{ports, shared.environment.lister, shared.environment.stops};
    DeviceRun run(shared.job, environment, device, shared.face.Dialogs(device), events,
                  events.KeepsSlots());
    const auto start = std::chrono::steady_clock::now();
    const CommandResult result = task.run(run);
    DeviceOutcome outcome;
    outcome.code = result.code;
    outcome.seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    outcome.ran = true;
    // A reason is derived only for a failure; a success keeps an empty reason unless DeviceEnded
    // fills it from a lost record.
    if (outcome.code != CLI_OK) outcome.reason = FailureReason(result);
    events.DeviceEnded(device, outcome, result);
    return events.Outcome();
}

}  // namespace

int StationRun::Code() const {
    // A planning failure outranks every device; otherwise the first failed outcome in task order
    // decides, e.g. outcomes OK, 5, 7 give 5.
    if (!failure.ok()) return failure.code;
    for (const DeviceOutcome& outcome : outcomes)
        if (outcome.code != CLI_OK) return outcome.code;
    return CLI_OK;
}

Station::Station(LineJob job, JobRunner runner)
    : m_job(std::move(job)), m_runner(std::move(runner)) {
    // Only an apply with a manifest argument is planned here. Its result waits in m_planned, so a
    // bad manifest is reported when the job runs.
    m_manifest = m_job.command == QLatin1String("apply") && !m_job.arguments.isEmpty();
    if (m_manifest) m_planned = PlanJobFromManifest(m_job.arguments.front(), m_job.exact, m_plan);
    m_several = m_job.SeveralDevices() || (m_manifest && m_plan.perDevice);
}

StationRun Station::Run(const LineEnvironment& environment, LineFace& face,
                        const std::vector<LineObserver*>& records) const {
    StationRun ran;
    QStringList created;
    if (m_several) {
        std::vector<LineDevice> devices;
        ran.failure = FindStationDevices(m_job, environment.lister, devices);
        if (ran.failure.ok() && m_manifest) ran.failure = m_planned;
        if (ran.failure.ok())
            ran.failure = PlanStation(m_job, m_runner, m_plan, devices, ran.tasks, created);
        // Any failure in finding devices, in the manifest or in the plan clears the tasks and
        // returns before any thread starts or any port opens.
        if (!ran.failure.ok()) {
            ran.tasks.clear();
            return ran;
        }
    } else {
        DeviceTask task;
        task.run = m_runner;
        // A single device runs the manifest's steps if they planned, or else ends with the
        // planning failure.
        if (m_manifest)
            task.run = [this](DeviceRun& run) {
                return m_planned.ok() ? RunApplySteps(run, m_plan.steps, m_job.verify)
                                      : Ended(m_planned);
            };
        ran.tasks.push_back(std::move(task));
    }

    Shared shared{m_job, environment, face, records, {}};
    ran.outcomes.resize(ran.tasks.size());
    if (ran.tasks.size() == 1) {
        ran.outcomes[0] = RunDevice(ran.tasks[0], shared);
    } else {
        // Outcomes are sized first, so each thread writes only its own element and the vector
        // never reallocates. The jthreads join when this vector leaves the block, before the
        // folders below are touched.
        std::vector<std::jthread> threads;
        threads.reserve(ran.tasks.size());
        for (size_t i = 0; i < ran.tasks.size(); ++i)
            threads.emplace_back([&, i] { ran.outcomes[i] = RunDevice(ran.tasks[i], shared); });
    }
    // A backup of several that saved nothing leaves no empty folder behind.
    for (const QString& folder : created) QDir().rmdir(folder);
    return ran;
}
