// summary FILE...: what the slot lists would show for local files, without a device; what
// each file is, and which keys and certificates among them belong together.

#include <ctime>

#include "certs/Credential.h"
#include "certs/CredentialChecks.h"
#include "certs/LocalSlotFile.h"
#include "line/DeviceRun.h"
#include "line/Runners.h"

CommandResult RunSummary(DeviceRun& run) {
    SummaryReport report;
    // No file is a usage error, told by the printer in its own words.
    int code = run.job.arguments.isEmpty() ? CLI_USAGE : CLI_OK;
    for (const QString& path : run.job.arguments) {
        SlotFileRead read = ReadSlotFile(path);
        if (read.status == SlotFileRead::Loaded) {
            report.names << path;
            report.credentials.push_back(ReadCredential(read.bytes));
        } else {
            code = CLI_LOCAL_FILE;
        }
        report.files.push_back({path, std::move(read)});
    }
    report.pairs = KeyCertificatePairs(report.credentials);
    report.problems = CheckLooseCredentials(report.credentials, std::time(nullptr));
    return {code, std::move(report), {}, {}};
}
