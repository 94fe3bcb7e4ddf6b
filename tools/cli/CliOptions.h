#pragma once
// The command line of quillbank-cli: options, commands and their arguments, checked before
// anything is looked for or opened.

#include <QString>
#include <QTextStream>
#include <optional>

#include "line/LineJob.h"

struct CliOptions {
    LineJob job;                // the command, its arguments, --port, --all, --yes and the rest
    QString journal;            // --journal FILE
    bool trace = false;         // --trace
    bool json = false;          // --json
    std::optional<int> tickMs;  // --tick-ms MS
};

// Parses `arguments` (without the program name). Returns the exit code when the run ends
// here: --help and --version (printed to `out`, 0), or a usage error (printed to `err`, 2).
std::optional<int> ParseCliOptions(const QStringList& arguments, CliOptions& options,
                                   QTextStream& out, QTextStream& err);
