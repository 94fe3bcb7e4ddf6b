// apply and restore: several writes and removals over one connection, each written slot
// read back from the device and compared byte for byte.

#include <QDir>
#include <optional>

#include "line/DeviceRun.h"
#include "line/JobChecks.h"
#include "line/Manifest.h"
#include "line/Runners.h"

namespace {

ApplyReport Planned(const QString& port, const std::vector<ApplyStep>& steps, bool verify,
                    std::vector<CredentialProblem> problems) {
    ApplyReport report;
    report.port = port;
    report.verify = verify;
    report.steps = steps;
    report.results.resize(steps.size());
    report.problems = std::move(problems);
    return report;
}

// Names each problem. With an error (and with the checks on) the job is refused: every
// step is reported as not attempted, then the refusal.
std::optional<CommandResult> TellProblems(const DeviceRun& run, const QString& port,
                                          const std::vector<ApplyStep>& steps, bool verify,
                                          const std::vector<CredentialProblem>& problems) {
    for (const CredentialProblem& problem : problems) run.Tell(ProblemLine(problem));
    const int errors = ErrorCount(problems);
    if (errors == 0 || !run.job.checks) return std::nullopt;
    return CommandResult{
        CLI_CREDENTIALS,
        Planned(port, steps, verify, problems),
        QStringLiteral("nothing was written: %1 credential error(s) (--no-checks writes anyway)")
            .arg(errors),
        {}};
}

// What the record keeps of a step that was attempted; `before` is the slot's copy from the
// device before the step, where it was loaded.
SlotChange ChangeOf(const ApplyStep& step, const StepResult& result,
                    const std::optional<QByteArray>& before, const CliSession& session) {
    SlotChange change;
    change.slot = step.slot;
    change.action =
        step.action == ApplyStep::Write ? QStringLiteral("write") : QStringLiteral("remove");
    change.file = step.file;
    change.size = step.bytes.size();
    change.before = before;
    change.verified = result.verified;
    change.done = result.status == StepStatus::Done;
    change.reason = result.failure.Reason();
    // What the slot holds now: what was read back, else what the device confirmed storing.
    if (change.done)
        change.after = result.verified                   ? session.SlotCopy(step.slot)
                       : step.action == ApplyStep::Write ? step.bytes
                                                         : QByteArray();
    return change;
}

QString StepWords(const ApplyStep& step) {
    return (step.action == ApplyStep::Write ? QStringLiteral("writing slot %1")
                                            : QStringLiteral("removing slot %1"))
        .arg(step.slot);
}

}  // namespace

CommandResult RunApplySteps(DeviceRun& run, const std::vector<ApplyStep>& steps, bool verify) {
    const LineJob& job = run.job;
    // What the job's files alone show is refused before the port is opened.
    const JobCredentials credentials = PlanCredentials(steps);
    if (job.checks) {
        const std::vector<CredentialProblem> early = CheckJobAlone(credentials);
        if (ErrorCount(early) > 0) return *TellProblems(run, run.KnownPort(), steps, verify, early);
    }
    // The slots to be written are loaded for the question before overwriting them, and the
    // slots the job leaves alone for the credential checks that need them (none without
    // the checks).
    SlotSet needed = job.checks ? SlotsToLoad(credentials) : SlotSet();
    // The record keeps what each changed slot held before.
    for (const ApplyStep& step : steps)
        if ((step.action == ApplyStep::Write && !job.yes) || run.Recorded())
            needed.set(static_cast<size_t>(step.slot));
    const double parts = static_cast<double>(steps.size()) + 1;
    run.Stage(0, 1 / parts);
    Connection connection(run);
    if (const SessionResult opened = connection.Open(needed); !opened.ok()) return Ended(opened);

    // Judged before the first frame that changes the device.
    const QString& port = connection.Port().location;
    if (job.checks) {
        if (const SessionResult loaded = LoadForChecks(credentials, connection.Session());
            !loaded.ok())
            return Ended(loaded);
    }
    std::vector<CredentialProblem> problems = CheckJob(credentials, connection.Session());
    if (std::optional<CommandResult> refused = TellProblems(run, port, steps, verify, problems))
        return std::move(*refused);
    ApplyReport report = Planned(port, steps, verify, std::move(problems));
    int code = CLI_OK;
    for (size_t i = 0; i < steps.size(); ++i) {
        if (!connection.Usable() || (code != CLI_OK && !job.keepGoing)) break;
        run.Stage((static_cast<double>(i) + 1) / parts,
                  (static_cast<double>(i) + (verify ? 1.5 : 2)) / parts, StepWords(steps[i]));
        run.dialogs.SetSubject(QStringLiteral("slot %1: ").arg(steps[i].slot));
        StepResult& result = report.results[i];
        const std::optional<QByteArray> before = connection.CopyIfLoaded(steps[i].slot);
        const double to = (static_cast<double>(i) + 2) / parts;
        result = RunApplyStep(connection.Session(), steps[i], verify, [&] {
            run.Stage((static_cast<double>(i) + 1.5) / parts, to,
                      QStringLiteral("verifying slot %1").arg(steps[i].slot));
        });
        if (result.failure.code != CLI_CANCELLED)
            run.Changed(ChangeOf(steps[i], result, before, connection.Session()));
        if (result.status == StepStatus::Failed) {
            run.Tell(result.failure.message);
            if (code == CLI_OK) code = result.failure.code;
        }
    }
    return {code, std::move(report), {}, {}};
}

CommandResult RunApply(DeviceRun& run) {
    const LineJob& job = run.job;
    std::vector<ApplyStep> steps;
    const SessionResult planned = job.arguments.isEmpty()
                                      ? PlanFromOptions(job.slotWrites, job.slotRemoves, steps)
                                      : PlanFromManifest(job.arguments.front(), job.exact, steps);
    if (!planned.ok()) return Ended(planned);
    return RunApplySteps(run, steps, job.verify);
}

CommandResult RunRestore(DeviceRun& run) {
    const QString manifest =
        QDir(run.job.arguments.front()).filePath(QString::fromLatin1(MANIFEST_NAME));
    std::vector<ApplyStep> steps;
    if (const SessionResult planned = PlanFromManifest(manifest, run.job.exact, steps);
        !planned.ok())
        return Ended(planned);
    return RunApplySteps(run, steps, true);
}
