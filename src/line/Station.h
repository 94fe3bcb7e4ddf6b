#pragma once
// A job on its devices. One device (the one of the job's port, or the one matching device,
// found when it connects) is a station of one; several (every device plugged in, more than
// one port, or an apply whose manifest gives devices their own slots) run at once, each on a
// thread of its own with its own port, engine, pace, time-out and count of failed reads, so
// that a slow, refusing or unplugged device never holds up or fails another. Every device
// runs the same way, reporting to the observers; the face also asks and tells.

#include <QStringList>
#include <vector>

#include "line/LineEvents.h"
#include "line/LineJob.h"
#include "line/StationPlan.h"

// How a run ended.
struct StationRun {
    SessionResult failure;  // not ok: no device was run; its message is not told yet
    std::vector<DeviceTask> tasks;
    std::vector<DeviceOutcome> outcomes;  // one per task

    // The failure's code, else 0 when every device succeeded, else the code of the first
    // device in port order that failed.
    int Code() const;
};

class Station {
public:
    // `runner` is the job's own; an apply's manifest is read and planned here, once.
    Station(LineJob job, JobRunner runner);

    // True when the job runs on several devices at once.
    bool Several() const { return m_several; }
    const LineJob& Job() const { return m_job; }

    // Runs the job. `records` (the journal) learn of each event before the face.
    StationRun Run(const LineEnvironment& environment, LineFace& face,
                   const std::vector<LineObserver*>& records) const;

private:
    LineJob m_job;
    JobRunner m_runner;
    bool m_manifest = false;  // an apply of a manifest: m_plan and m_planned hold it
    JobPlan m_plan;
    SessionResult m_planned;
    bool m_several = false;
};
