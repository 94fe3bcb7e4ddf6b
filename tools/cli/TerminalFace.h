#pragma once
// quillbank-cli's face on the line: what each device's run found or did, printed on standard
// output (text or --json), its questions and problems on standard error. With several devices
// each device's lines carry its name and a table (or one JSON document with a "devices"
// list) ends the run; questions then need --yes, since eight devices asking on one terminal
// cannot be answered.

#include <QJsonObject>
#include <QTextStream>
#include <map>
#include <memory>
#include <mutex>
#include <optional>

#include "CliDialogs.h"
#include "PrefixedLines.h"
#include "line/LineEvents.h"
#include "line/Station.h"

class TerminalFace : public LineFace {
public:
    struct Settings {
        bool json = false;
        bool several = false;
        bool yes = false;
        bool interactive = false;
    };
    TerminalFace(QTextStream& out, QTextStream& err, Settings settings);
    ~TerminalFace() override;

    void DeviceStarted(const LineDevice& device) override;
    void DeviceEnded(const LineDevice& device, const DeviceOutcome& outcome,
                     const CommandResult& result) override;
    SessionDialogs& Dialogs(const LineDevice& device) override;

    // How the run ended, once every device has: why it did not start, or for several devices
    // the table or the document of them all.
    void Finish(const StationRun& run);

private:
    struct Device;
    Device& Of(const LineDevice& device);

    QTextStream& m_out;
    QTextStream& m_err;
    Settings m_settings;
    SharedLines m_sharedOut;
    SharedLines m_sharedErr;
    std::mutex m_mutex;
    std::map<const LineDevice*, std::unique_ptr<Device>> m_devices;
    std::map<const LineDevice*, QJsonObject> m_documents;
    std::unique_ptr<CliDialogs> m_single;  // the questions of a run of one
};
