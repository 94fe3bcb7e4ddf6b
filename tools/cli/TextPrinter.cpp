// The reports as lines of text: one line per port, slot, file or step.

#include <algorithm>

#include "Printers.h"
#include "certs/InformationCell.h"
#include "certs/SlotFacts.h"
#include "certs/SummaryCommand.h"
#include "support/Text.h"

namespace {

// Certificates and keys name their partners, joined with ", ". A key with no partner says it
// matches none only when the report has some certificate. Neither, and any value outside the enum,
// fall through to the last line.
QString KindLine(const SummaryReport& report, size_t i) {
    // A file name may hold a line break; the report keeps one line per file.
    const QString name = OneLine(report.names[static_cast<qsizetype>(i)]);
    const Credential& item = report.credentials[i];
    const QString partners = report.Partners(i).join(QStringLiteral(", "));
    switch (item.kind) {
        case Credential::Certificate:
            return QStringLiteral("%1 is a certificate (%2)").arg(name, item.algorithm) +
                   (partners.isEmpty() ? QString()
                                       : QStringLiteral(", the certificate of ") + partners);
        case Credential::PrivateKey:
            return QStringLiteral("%1 is a key (%2)").arg(name, item.algorithm) +
                   (!partners.isEmpty() ? QStringLiteral(", the key of ") + partners
                    : report.AnyCertificate()
                        ? QStringLiteral(", the key of none of the certificates")
                        : QString());
        case Credential::EncryptedKey:
            return name + QStringLiteral(" is an encrypted key, which the device cannot open");
        case Credential::Empty:
            return name + QStringLiteral(" is empty");
        case Credential::Neither:
            break;
    }
    return name + QStringLiteral(" is neither a certificate nor a key");
}

// The Information cell of a slot as the engine held it.
QString CellText(const HeldSlot& held) {
    // At most SLOT_BUFFER_SIZE bytes are copied, so a longer held copy is cut short. With no
    // bytes, EnsureBuffer is never called.
    FileSlot slot;
    slot.nStatus = held.status;
    slot.nSize = static_cast<std::uint16_t>(held.size);
    if (!held.bytes.isEmpty())
        std::copy_n(held.bytes.constData(),
                    std::min<qsizetype>(held.bytes.size(), SLOT_BUFFER_SIZE),
                    reinterpret_cast<char*>(slot.EnsureBuffer()));
    return InformationCellText(slot);
}

// Visitor for std::visit over the Report variant, with one overload per alternative; an empty
// report prints nothing.
struct TextPrinter {
    QTextStream& out;
    QTextStream& err;

    void operator()(std::monostate) const {}

    void operator()(const PortsReport& report) const {
        for (const ComDeviceInfo& info : report.ports) {
            // Each port is checked alone through a one-element list; "* " marks the ones
            // MatchingPorts accepts.
            const bool matches = !MatchingPorts({info}).empty();
            out << (matches ? "* " : "  ") << info.portName << "\t" << info.location << "\t"
                << info.friendlyName << "\t" << info.hardwareIds.join(u' ') << "\n";
        }
    }

    void operator()(const ListReport& report) const {
        for (int slot = 0; slot < SLOT_COUNT; ++slot) {
            // The slot is right-aligned in width 2 and the label left-aligned in width 13 (the
            // negative width). Slot 3 thus starts " 3  ". Trailing spaces are chopped when the
            // cell text is empty.
            QString row = QStringLiteral("%1  %2  %3")
                              .arg(slot, 2)
                              .arg(SlotLabel(slot), -13)
                              .arg(CellText(report.slots[static_cast<size_t>(slot)]));
            while (row.endsWith(u' ')) row.chop(1);
            out << row << "\n";
        }
    }

    void operator()(const SlotReport& report) const {
        switch (report.action) {
            case SlotReport::Saved:
                out << "slot " << report.slot << " saved to " << report.file << " (" << report.size
                    << " bytes)\n";
                break;
            case SlotReport::Written:
                out << "slot " << report.slot << " written from " << report.file << " ("
                    << report.size << " bytes)\n";
                break;
            case SlotReport::Removed:
                out << "slot " << report.slot << " removed\n";
                break;
        }
    }

    void operator()(const SummaryReport& report) const {
        // With no files, only the usage text is written, and it goes to standard error.
        if (report.files.empty()) {
            err << SUMMARY_USAGE;
            return;
        }
        for (const SummaryReport::File& file : report.files)
            PrintSummaryLine(file.path, file.read, out, err);
        // Flushed here so what PrintSummaryLine wrote to both streams goes out before the kind
        // lines.
        out.flush();
        err.flush();
        for (size_t i = 0; i < report.credentials.size(); ++i) out << KindLine(report, i) << "\n";
    }

    void operator()(const ApplyReport& report) const {
        for (size_t i = 0; i < report.steps.size(); ++i) {
            const ApplyStep& step = report.steps[i];
            // results is read at each step's index, so it must be at least as long as steps.
            const StepResult& result = report.results[i];
            out << QStringLiteral("%1  ").arg(step.slot, 2);
            if (step.action == ApplyStep::Write)
                out << "write  " << OneLine(step.file) << " (" << step.bytes.size()
                    << " bytes, sha256 " << Sha256Hex(step.bytes) << "): ";
            else
                out << "remove: ";
            out << StepStatusText(result.status);
            if (result.verified) out << ", verified";
            // The failure message appears only for a failed step, and only when it is non-empty.
            if (result.status == StepStatus::Failed && !result.failure.message.isEmpty())
                out << " (" << result.failure.message << ")";
            out << "\n";
        }
    }

    void operator()(const BackupReport& report) const {
        for (const BackupReport::Saved& saved : report.saved)
            out << QStringLiteral("slot %1 saved to %2 (%3 bytes)\n")
                       .arg(saved.slot)
                       .arg(saved.path)
                       .arg(saved.size);
        out << "manifest saved to " << report.manifestPath << "\n";
    }

    void operator()(const CheckReport& report) const {
        int seen = 0;
        for (int slot = 0; slot < SLOT_COUNT; ++slot) {
            const SlotFacts facts = DescribeSlotBytes(report.copies[static_cast<size_t>(slot)]);
            // Only slots whose bytes give an expiry time are printed and counted. Problems are
            // listed afterwards either way.
            if (!facts.expiresUtc) continue;
            ++seen;
            const CheckReport::Standing standing = report.StandingOf(*facts.expiresUtc);
            out << QStringLiteral("%1  %2  expires %3  ")
                       .arg(slot, 2)
                       .arg(SlotLabel(slot), -13)
                       .arg(IsoUtcText(*facts.expiresUtc));
            switch (standing.expiry) {
                case CheckReport::Expiry::Expired:
                    out << "EXPIRED\n";
                    break;
                case CheckReport::Expiry::Expiring:
                    // Shows the warning threshold report.days, then the days actually left.
                    out << "EXPIRES WITHIN " << report.days << " DAYS (" << standing.daysLeft
                        << " days left)\n";
                    break;
                case CheckReport::Expiry::Ok:
                    out << "ok (" << standing.daysLeft << " days left)\n";
                    break;
            }
        }
        if (seen == 0) out << "no certificates on the device\n";
        for (const CredentialProblem& problem : report.problems)
            out << ProblemLine(problem) << "\n";
    }
};

}  // namespace

// NotAttempted, and any value outside the enum, give "not attempted".
const char* StepStatusText(StepStatus status) {
    switch (status) {
        case StepStatus::Done:
            return "done";
        case StepStatus::Failed:
            return "failed";
        case StepStatus::NotAttempted:
            break;
    }
    return "not attempted";
}

void PrintText(const Report& report, QTextStream& out, QTextStream& err) {
    // Both streams are flushed after every report, whichever alternative it held.
    std::visit(TextPrinter{out, err}, report);
    out.flush();
    err.flush();
}
