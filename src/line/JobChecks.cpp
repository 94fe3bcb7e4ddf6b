/*
 * Builds the set of slots that the credential checks judge. PlanCredentials records what each step
 * leaves in its slot. TakeLoaded fills the slots still unknown from what the session has loaded
 * and never replaces a planned value. LoadForChecks repeats this: each pass asks which further
 * slots the checks need given what is now known, loads them, and stops when none remain, because a
 * slot just loaded can reveal that another is needed.
 */
#include "line/JobChecks.h"

#include <ctime>

namespace {
void TakeLoaded(CredentialSlots& slots, const CliSession& session) {
    for (int slot = 0; slot < SLOT_COUNT; ++slot) {
        auto& bytes = slots[static_cast<size_t>(slot)];
        // A removal plans an empty but present value, so the device's old bytes never replace it.
        if (!bytes && session.Loaded(slot)) bytes = session.SlotCopy(slot);
    }
}
}  // namespace

JobCredentials PlanCredentials(const std::vector<ApplyStep>& steps) {
    JobCredentials job;
    for (const ApplyStep& step : steps) {
        const size_t slot = static_cast<size_t>(step.slot);
        // When several steps name the same slot, the last one decides what the slot holds.
        job.slots[slot] = step.action == ApplyStep::Write ? step.bytes : QByteArray();
        job.touched.set(slot);
    }
    return job;
}

SlotSet SlotsToLoad(const JobCredentials& job) {
    return SlotsTheChecksNeed(job.slots, job.touched);
}

SessionResult LoadForChecks(const JobCredentials& job, CliSession& session) {
    for (;;) {
        CredentialSlots known = job.slots;
        TakeLoaded(known, session);
        const SlotSet more = SlotsTheChecksNeed(known, job.touched);
        if (more.none()) return {};
        // The first load that fails ends the loop and is returned as it stands.
        for (int slot = 0; slot < SLOT_COUNT; ++slot)
            if (more.test(static_cast<size_t>(slot)))
                if (const SessionResult loaded = session.Load(slot); !loaded.ok()) return loaded;
    }
}

std::vector<CredentialProblem> CheckJobAlone(const JobCredentials& job) {
    return CheckCredentials(job.slots, job.touched, std::time(nullptr));
}

std::vector<CredentialProblem> CheckJob(JobCredentials job, const CliSession& session) {
    TakeLoaded(job.slots, session);
    return CheckCredentials(job.slots, job.touched, std::time(nullptr));
}

std::vector<CredentialProblem> CheckDevice(const CliSession& session) {
    CredentialSlots slots;
    TakeLoaded(slots, session);
    // Every slot counts as touched here, because the whole device is being judged rather than a
    // job.
    return CheckCredentials(slots, SlotSet().set(), std::time(nullptr));
}
