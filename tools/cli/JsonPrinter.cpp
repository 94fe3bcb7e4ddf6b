// The reports as one JSON document each on standard output, indented, with the fields of
// the documented lists in a fixed order.

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <optional>

#include "CliDialogs.h"
#include "Printers.h"
#include "ProblemReport.h"
#include "certs/SlotFacts.h"
#include "line/SlotJson.h"
#include "support/Text.h"

namespace {

// Empty and Neither, and any value outside the cases, fall through to "neither".
QString KindName(Credential::Kind kind) {
    switch (kind) {
        case Credential::Certificate:
            return QStringLiteral("certificate");
        case Credential::PrivateKey:
            return QStringLiteral("key");
        case Credential::EncryptedKey:
            return QStringLiteral("encrypted-key");
        case Credential::Empty:
        case Credential::Neither:
            break;
    }
    return QStringLiteral("neither");
}

// Ok, and any value outside the cases, give "ok".
const char* ExpiryName(CheckReport::Expiry expiry) {
    switch (expiry) {
        case CheckReport::Expiry::Expired:
            return "expired";
        case CheckReport::Expiry::Expiring:
            return "expiring";
        case CheckReport::Expiry::Ok:
            break;
    }
    return "ok";
}

// Each report as its document; none for a report with nothing to show, or one that has no
// JSON form (printed as text instead).
struct JsonPrinter {
    using Document = std::optional<QJsonObject>;
    QTextStream& out;
    QTextStream& err;

    void Tell(const QString& line) const { PrintError(err, line); }

    // An empty report prints nothing on standard output.
    Document operator()(std::monostate) const { return std::nullopt; }

    Document operator()(const PortsReport& report) const {
        QJsonArray ports;
        for (const ComDeviceInfo& info : report.ports)
            ports.append(QJsonObject{
                {QStringLiteral("name"), info.portName},
                {QStringLiteral("location"), info.location},
                {QStringLiteral("description"), info.friendlyName},
                {QStringLiteral("hardwareIds"), QJsonArray::fromStringList(info.hardwareIds)},
                {QStringLiteral("device"), !MatchingPorts({info}).empty()}});
        return QJsonObject{{QStringLiteral("ports"), ports}};
    }

    Document operator()(const ListReport& report) const {
        QJsonArray slots;
        // Every slot up to SLOT_COUNT is listed, empty ones included.
        for (int slot = 0; slot < SLOT_COUNT; ++slot)
            slots.append(SlotJson(slot, report.slots[static_cast<size_t>(slot)].bytes));
        return QJsonObject{{QStringLiteral("port"), report.port},
               {QStringLiteral("complete"), report.complete},
               {QStringLiteral("slots"), slots}};
    }

    // read, write and remove have no JSON form (the command line refuses --json for them).
    Document operator()(const SlotReport& report) const {
        // Printed as text right away; returning nullopt keeps PrintJson from writing a document
        // too.
        PrintText(report, out, err);
        return std::nullopt;
    }

    Document operator()(const SummaryReport& report) const {
        // Nothing goes to standard output; the message goes to the error stream.
        if (report.files.empty()) {
            Tell(QStringLiteral("summary needs FILE..."));
            return std::nullopt;
        }
        QJsonArray files;
        // Unreadable files get entries too, so credential i is put in files[entryOf[i]]. For
        // example, with a and c loaded and b unreadable, entryOf is {0, 2}, and credential 1 is
        // added to c's entry.
        std::vector<qsizetype> entryOf;  // the entry of each item
        for (const SummaryReport::File& file : report.files) {
            const SlotFileRead& read = file.read;
            QJsonObject object;
            if (read.status == SlotFileRead::Loaded) {
                object = BytesJson(read.bytes);
                entryOf.push_back(files.size());
            } else {
                const QString error = read.status == SlotFileRead::TooLarge
                                          ? QStringLiteral("too large for a slot")
                                          : QStringLiteral("cannot read (%1)").arg(read.error);
                object.insert(QStringLiteral("error"), error);
                // The failure is also told on the error stream, so it shows apart from the JSON.
                Tell(OneLine(file.path) + QStringLiteral(": ") + error);
            }
            object.insert(QStringLiteral("file"), file.path);
            files.append(object);
        }
        for (size_t i = 0; i < report.credentials.size(); ++i) {
            // toObject returns a copy, so the changed object is stored back into the array
            // afterwards.
            QJsonObject object = files[entryOf[i]].toObject();
            const Credential& item = report.credentials[i];
            object.insert(QStringLiteral("kind"), KindName(item.kind));
            object.insert(QStringLiteral("algorithm"), TextOrNull(item.algorithm));
            object.insert(QStringLiteral("matches"),
                          QJsonArray::fromStringList(report.Partners(i)));
            files[entryOf[i]] = object;
        }
        return QJsonObject{{QStringLiteral("files"), files},
               {QStringLiteral("problems"), ProblemsJson(report.problems, &report.names)}};
    }

    Document operator()(const ApplyReport& report) const {
        QJsonArray slots;
        for (size_t i = 0; i < report.steps.size(); ++i) {
            const ApplyStep& step = report.steps[i];
            // steps and results are read at the same index.
            const StepResult& result = report.results[i];
            // A write starts from the description of its bytes; a remove starts from an empty
            // object.
            QJsonObject object =
                step.action == ApplyStep::Write ? BytesJson(step.bytes) : QJsonObject();
            object.insert(QStringLiteral("slot"), step.slot);
            object.insert(QStringLiteral("label"), SlotLabel(step.slot));
            object.insert(QStringLiteral("action"), step.action == ApplyStep::Write
                                                        ? QStringLiteral("write")
                                                        : QStringLiteral("remove"));
            if (step.action == ApplyStep::Write) object.insert(QStringLiteral("file"), step.file);
            object.insert(QStringLiteral("status"),
                          QString::fromLatin1(StepStatusText(result.status)));
            object.insert(QStringLiteral("verified"), result.verified);
            object.insert(QStringLiteral("error"), TextOrNull(result.failure.message));
            slots.append(object);
        }
        return QJsonObject{{QStringLiteral("port"), TextOrNull(report.port)},
               {QStringLiteral("verify"), report.verify},
               {QStringLiteral("slots"), slots},
               {QStringLiteral("problems"), ProblemsJson(report.problems)}};
    }

    Document operator()(const BackupReport& report) const {
        return QJsonObject{{QStringLiteral("port"), report.port},
               {QStringLiteral("folder"), report.folder},
               {QStringLiteral("manifest"), report.manifestPath},
               {QStringLiteral("slots"), report.manifestSlots}};
    }

    Document operator()(const CheckReport& report) const {
        // Only slots whose bytes yield an expiry date are listed; all other slots are skipped.
        QJsonArray certificates;
        for (int slot = 0; slot < SLOT_COUNT; ++slot) {
            const QByteArray& bytes = report.copies[static_cast<size_t>(slot)];
            const SlotFacts facts = DescribeSlotBytes(bytes);
            if (!facts.expiresUtc) continue;
            // The status and days left both come from the report's StandingOf for that date.
            const CheckReport::Standing standing = report.StandingOf(*facts.expiresUtc);
            QJsonObject object = SlotJson(slot, bytes);
            object.insert(QStringLiteral("status"),
                          QString::fromLatin1(ExpiryName(standing.expiry)));
            object.insert(QStringLiteral("daysLeft"), standing.daysLeft);
            certificates.append(object);
        }
        return QJsonObject{{QStringLiteral("port"), report.port},
               {QStringLiteral("days"), report.days},
               {QStringLiteral("complete"), report.complete},
               {QStringLiteral("certificates"), certificates},
               {QStringLiteral("problems"), ProblemsJson(report.problems)}};
    }
};

}  // namespace

std::optional<QJsonObject> ReportJson(const Report& report, QTextStream& out, QTextStream& err) {
    // The visitor returns nullopt for an empty report, an empty summary or a SlotReport, which it
    // prints as text.
    return std::visit(JsonPrinter{out, err}, report);
}

void PrintJson(const Report& report, QTextStream& out, QTextStream& err) {
    if (const std::optional<QJsonObject> document = ReportJson(report, out, err))
        out << QString::fromUtf8(QJsonDocument(*document).toJson(QJsonDocument::Indented));
    // Both streams are flushed even when no document was printed, so text written by the visitor
    // appears.
    out.flush();
    err.flush();
}
