#pragma once
// --journal FILE: one JSON line per slot operation and one per device run, appended whole
// (AppendFile), so that several runs and the devices of one run can share a journal. The
// fields are listed in the README.

#include <QString>
#include <map>
#include <mutex>

#include "line/LineEvents.h"

class AppendFile;

// The journal of a run of `command` by the program at `version`: an observer of every
// device's run.
class JournalObserver : public LineObserver {
public:
    JournalObserver(AppendFile& file, QString command, QString version);

    void SlotChanged(const LineDevice& device, const SlotChange& change) override;
    // The run's last line: how it ended and how long it took.
    void DeviceEnded(const LineDevice& device, const DeviceOutcome& outcome,
                     const CommandResult& result) override;
    // "cannot write the journal PATH: reason" for the first of the device's lines that could
    // not be written, or "".
    QString Lost(const LineDevice& device) const override;
    bool KeepsSlots() const override { return true; }

private:
    void Append(const LineDevice& device, const QJsonObject& own);

    AppendFile& m_file;
    QString m_command;
    QString m_version;
    mutable std::mutex m_mutex;
    std::map<const LineDevice*, QString> m_lost;  // each device's first failed line
};
