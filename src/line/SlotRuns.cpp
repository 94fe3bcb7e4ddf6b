// read, write and remove: one slot over one connection, with the window's own requests and
// questions.

#include <optional>

#include "line/ApplyPlan.h"
#include "line/DeviceRun.h"
#include "line/Runners.h"

namespace {
int SlotArgument(const DeviceRun& run) {
    return run.job.arguments.front().toInt();
}

// The record of a write or a removal that was attempted (a declined one was not).
void Record(const DeviceRun& run, const QString& action, int slot, const QString& file,
            const SessionResult& result, const QByteArray& sent,
            const std::optional<QByteArray>& before) {
    if (result.code == CLI_CANCELLED) return;
    SlotChange change;
    change.slot = slot;
    change.action = action;
    change.file = file;
    change.size = sent.size();
    change.before = before;
    change.done = result.ok();
    change.reason = result.Reason();
    if (change.done) change.after = action == QLatin1String("write") ? sent : QByteArray();
    run.Changed(change);
}

SlotSet Only(int slot, bool needed) {
    SlotSet set;
    set.set(static_cast<size_t>(slot), needed);
    return set;
}
}  // namespace

CommandResult RunRead(DeviceRun& run) {
    const int slot = SlotArgument(run);
    const QString& file = run.job.arguments[1];
    run.Stage(0, 0.5);
    Connection connection(run);
    // Whether it holds anything decides the command.
    if (const SessionResult opened = connection.Open(Only(slot, true)); !opened.ok())
        return Ended(opened);
    run.Stage(0.5, 1, QStringLiteral("reading slot %1").arg(slot));
    CliSession& session = connection.Session();
    const SessionResult read = session.Read(slot, file);
    if (!read.ok()) return Ended(read);
    run.Changed(SavedToFile(slot, file, session.SlotCopy(slot)));
    // Every write, the sync and the rename were checked: the file holds what arrived.
    return {CLI_OK, SlotReport{SlotReport::Saved, slot, file, session.SlotSize(slot)}, {}, {}};
}

CommandResult RunWrite(DeviceRun& run) {
    const int slot = SlotArgument(run);
    const QString& file = run.job.arguments[1];
    QByteArray bytes;
    if (const SessionResult checked = CheckSlotFile(file, bytes); !checked.ok())
        return Ended(checked);
    run.Stage(0, 0.5);
    Connection connection(run);
    // The slot's content matters only for the question before overwriting it.
    if (const SessionResult opened = connection.Open(Only(slot, !run.job.yes || run.Recorded()));
        !opened.ok())
        return Ended(opened);
    run.Stage(0.5, 1, QStringLiteral("writing slot %1").arg(slot));
    const std::optional<QByteArray> before = connection.CopyIfLoaded(slot);
    const SessionResult written = connection.Session().Write(slot, bytes, file);
    Record(run, QStringLiteral("write"), slot, file, written, bytes, before);
    if (!written.ok()) return Ended(written);
    return {CLI_OK,
            SlotReport{SlotReport::Written, slot, file, connection.Session().SlotSize(slot)},
            {},
            {}};
}

CommandResult RunRemove(DeviceRun& run) {
    const int slot = SlotArgument(run);
    run.Stage(0, 0.5);
    Connection connection(run);
    // The confirmation does not depend on what the slot holds: nothing to load, but for the
    // record of what it held.
    if (const SessionResult opened = connection.Open(Only(slot, run.Recorded())); !opened.ok())
        return Ended(opened);
    run.Stage(0.5, 1, QStringLiteral("removing slot %1").arg(slot));
    const std::optional<QByteArray> before = connection.CopyIfLoaded(slot);
    const SessionResult removed = connection.Session().Remove(slot);
    Record(run, QStringLiteral("remove"), slot, {}, removed, {}, before);
    if (!removed.ok()) return Ended(removed);
    return {CLI_OK, SlotReport{SlotReport::Removed, slot, {}, 0}, {}, {}};
}
