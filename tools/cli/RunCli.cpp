// The in-process entry point of quillbank-cli: parse, open the journal, run the job on its
// devices through the production line, with the terminal as its face.

#include "RunCli.h"

#include "CliDialogs.h"
#include "CliOptions.h"
#include "CommandTable.h"
#include "QuillbankVersion.h"
#include "StopSignals.h"
#include "TerminalFace.h"
#include "TraceRedirect.h"
#include "line/Journal.h"
#include "line/Station.h"
#include "support/AppendFile.h"

int RunCli(const QStringList& arguments, QTextStream& out, QTextStream& err,
           const CliEnvironment& environment) {
    CliOptions options;
    if (const std::optional<int> early = ParseCliOptions(arguments, options, out, err)) {
        out.flush();
        err.flush();
        return *early;
    }
    LineJob job = options.job;
    job.tickMs = options.tickMs.value_or(environment.tickMs);
    // Opened before anything else: a run that cannot keep its record does not start.
    AppendFile journal;
    if (QString error; !options.journal.isEmpty() && !journal.Open(options.journal, error)) {
        PrintError(err, QStringLiteral("cannot open the journal ") + error);
        return CLI_LOCAL_FILE;
    }
    int code = CLI_OK;
    {
        // The trace (and the common names a summary writes to the debug output) reaches
        // standard error with --trace only; standard output carries the command's result.
        const TraceRedirect trace(err, options.trace);
        if (StopSignal() == 0) {
            // ParseCliOptions has found the command in the table.
            const Station station(job, FindCommand(job.command)->run);
            TerminalFace face(out, err,
                              {options.json, station.Several(), job.yes, environment.interactive});
            JournalObserver journalLines(journal, job.command, QStringLiteral(QUILLBANK_VERSION));
            std::vector<LineObserver*> records;
            if (journal.IsOpen()) records.push_back(&journalLines);
            const LineEnvironment line{environment.ports, environment.lister, SignalStops()};
            const StationRun ran = station.Run(line, face, records);
            face.Finish(ran);
            code = ran.Code();
        }
    }
    // A stop outside the session (input checks, a question, local files) is told here; one
    // that ended a session the command has told already.
    if (const int signo = StopSignal(); signo != 0 && code != StopExitCode(signo)) {
        PrintError(err, StopMessage(signo));
        code = StopExitCode(signo);
    }
    out.flush();
    err.flush();
    return code;
}
