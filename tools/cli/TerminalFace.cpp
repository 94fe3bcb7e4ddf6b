/*
 * Prints each device's result for the command line. With several devices, DeviceStarted builds a
 * bundle of prefixed streams and non-interactive dialogs for the device, on the device's own
 * thread. DeviceEnded takes that bundle back out and prints the report through it. In JSON mode it
 * instead keeps the report's document until Finish, which prints a table or one "devices"
 * document. m_mutex guards the two maps, since devices start and end on their own threads. A run
 * of one keeps a null bundle, so it prints straight to the terminal streams and shares one lazily
 * made CliDialogs.
 */
#include "TerminalFace.h"

#include <QJsonArray>
#include <QJsonDocument>

#include "Printers.h"
#include "TraceRedirect.h"
#include "line/SlotJson.h"
#include "support/Text.h"

// A device's own streams: the shared ones themselves for a run of one, else lines behind its
// name, with the trace of its thread among them.
struct TerminalFace::Device {
    // The members are built in declaration order, so each QTextStream wraps a PrefixedLines that
    // already exists. On destruction each stream goes first, flushing into its device, and the
    // device's close then ends any unfinished line.
    Device(TerminalFace& face, const LineDevice& device)
        : outLines(face.m_sharedOut, device.label + QStringLiteral(": ")),
          errLines(face.m_sharedErr, device.label + QStringLiteral(": ")),
          out(&outLines),
          err(&errLines),
          trace(err),
          dialogs(err, face.m_settings.yes, false) {}
    PrefixedLines outLines;
    PrefixedLines errLines;
    QTextStream out;
    QTextStream err;
    // ThreadTrace is built here on the device's thread, because DeviceStarted makes the bundle
    // there.
    ThreadTrace trace;
    // Passing false makes this device's dialogs never ask interactively; only --yes can answer
    // them.
    CliDialogs dialogs;
};

namespace {

// One decimal place, so 12.34 seconds gives "12.3 s"; a device that never ran gives "-".
QString Seconds(const DeviceOutcome& end) {
    return end.ran ? QStringLiteral("%1 s").arg(end.seconds, 0, 'f', 1) : QStringLiteral("-");
}

QString Outcome(const DeviceOutcome& end) {
    return end.code == CLI_OK ? QStringLiteral("done")
                              : QStringLiteral("failed (%1)").arg(end.code);
}

// The header and each task row have five columns. Widths are measured over the first four only, so
// the reason column is printed last and never padded. For example, "port" (4) and "ttyACM0" (7)
// give a port column 7 wide plus two spaces.
void PrintTable(const StationRun& run, QTextStream& out) {
    std::vector<QStringList> rows{{QStringLiteral("port"), QStringLiteral("serial number"),
                                   QStringLiteral("outcome"), QStringLiteral("time"), QString()}};
    // outcomes is read at each task's index, so it must line up with tasks one to one.
    for (size_t i = 0; i < run.tasks.size(); ++i) {
        const LineDevice& device = run.tasks[i].device;
        const DeviceOutcome& end = run.outcomes[i];
        rows.push_back({device.port.location.isEmpty() ? QStringLiteral("-") : device.label,
                        device.serialNumber.isEmpty() ? QStringLiteral("-") : device.serialNumber,
                        Outcome(end), Seconds(end), OneLine(end.reason)});
    }
    std::vector<qsizetype> widths(4, 0);
    for (const QStringList& row : rows)
        for (size_t c = 0; c < widths.size(); ++c)
            widths[c] = std::max(widths[c], row[static_cast<qsizetype>(c)].size());
    for (const QStringList& row : rows) {
        QString line;
        for (size_t c = 0; c < widths.size(); ++c)
            line += row[static_cast<qsizetype>(c)].leftJustified(widths[c]) + QStringLiteral("  ");
        line += row[4];
        // trimmed drops the padding left after the fourth column when the reason is empty.
        out << line.trimmed() << "\n";
    }
}

}  // namespace

TerminalFace::TerminalFace(QTextStream& out, QTextStream& err, Settings settings)
    : m_out(out), m_err(err), m_settings(settings), m_sharedOut(out), m_sharedErr(err) {}

TerminalFace::~TerminalFace() = default;

// Only called with several devices, where DeviceStarted stored a bundle. at() throws for a device
// that never started.
TerminalFace::Device& TerminalFace::Of(const LineDevice& device) {
    const std::lock_guard<std::mutex> guard(m_mutex);
    return *m_devices.at(&device);
}

void TerminalFace::DeviceStarted(const LineDevice& device) {
    // Made on the device's thread: the trace it catches is that thread's.
    auto own = m_settings.several ? std::make_unique<Device>(*this, device) : nullptr;
    const std::lock_guard<std::mutex> guard(m_mutex);
    m_devices[&device] = std::move(own);
}

SessionDialogs& TerminalFace::Dialogs(const LineDevice& device) {
    // A run of one makes a single CliDialogs on standard error on first use, and it may ask
    // interactively.
    if (!m_settings.several) {
        if (!m_single)
            m_single = std::make_unique<CliDialogs>(m_err, m_settings.yes, m_settings.interactive);
        return *m_single;
    }
    return Of(device).dialogs;
}

void TerminalFace::DeviceEnded(const LineDevice& device, const DeviceOutcome& outcome,
                               const CommandResult& result) {
    // The bundle is moved out and erased under the lock, so printing happens without holding it.
    // When own is destroyed at return, its streams flush and any open line is ended. A device
    // never started leaves own null.
    std::unique_ptr<Device> own;
    {
        const std::lock_guard<std::mutex> guard(m_mutex);
        own = std::move(m_devices[&device]);
        m_devices.erase(&device);
    }
    QTextStream& out = own ? own->out : m_out;
    QTextStream& err = own ? own->err : m_err;
    // Text is printed at once, and so is the JSON of a run of one. With several devices the JSON
    // object is kept for Finish. When ReportJson returns none, nothing is kept and Finish starts
    // from an empty object.
    if (!m_settings.json) {
        PrintText(result.report, out, err);
    } else if (!m_settings.several) {
        PrintJson(result.report, out, err);
    } else if (std::optional<QJsonObject> document = ReportJson(result.report, out, err)) {
        const std::lock_guard<std::mutex> guard(m_mutex);
        m_documents[&device] = std::move(*document);
    }
    if (!result.closing.isEmpty()) PrintError(err, result.closing);
    if (!outcome.recordLost.isEmpty()) PrintError(err, outcome.recordLost);
    // Flushing pushes the streams' buffers into the prefixed devices, so whole lines reach the
    // terminal now.
    out.flush();
    err.flush();
}

void TerminalFace::Finish(const StationRun& run) {
    // A run that failed to start prints only its failure. In a run of one, DeviceEnded has already
    // printed everything.
    if (!run.failure.ok()) {
        PrintError(m_err, run.failure.message);
        return;
    }
    if (!m_settings.several) return;
    if (!m_settings.json) {
        PrintTable(run, m_out);
        m_out.flush();
        return;
    }
    QJsonArray devices;
    for (size_t i = 0; i < run.tasks.size(); ++i) {
        const LineDevice& device = run.tasks[i].device;
        const DeviceOutcome& end = run.outcomes[i];
        const auto document = m_documents.find(&device);
        // The stored report comes first, and the device's own keys below overwrite any of the same
        // name.
        QJsonObject item = document == m_documents.end() ? QJsonObject() : document->second;
        item.insert(QStringLiteral("port"), TextOrNull(device.port.location));
        item.insert(QStringLiteral("serialNumber"), TextOrNull(device.serialNumber));
        item.insert(QStringLiteral("exitCode"), end.code);
        item.insert(QStringLiteral("error"), TextOrNull(end.reason));
        // Rounded to milliseconds: 1.23456 becomes qRound64(1234.56) = 1235, giving 1.235.
        item.insert(QStringLiteral("seconds"),
                    end.ran ? QJsonValue(qRound64(end.seconds * 1000) / 1000.0)
                            : QJsonValue(QJsonValue::Null));
        devices.append(item);
    }
    m_out << QString::fromUtf8(QJsonDocument(QJsonObject{{QStringLiteral("devices"), devices}})
                                   .toJson(QJsonDocument::Indented));
    m_out.flush();
}
