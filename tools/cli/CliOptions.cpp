/*
 * Parses quillbank-cli's command line against the command and option tables. It builds a
 * QCommandLineParser from CliOptionRows, answers --help and --version, and copies every option
 * into CliOptions and its LineJob. Then it checks, in this order, the command name, the argument
 * count, --json, the command-specific options, the port rules and the shape of the arguments. The
 * first failure prints through Usage and returns CLI_USAGE. Success returns nullopt with `options`
 * filled in.
 */
#include "CliOptions.h"

#include <QCommandLineParser>
#include <algorithm>
#include <string_view>
#include <vector>

#include "CliDialogs.h"
#include "CommandTable.h"
#include "QuillbankVersion.h"
#include "line/ApplyPlan.h"

namespace {

const char kHelpHead[] =
    "Usage: quillbank-cli [OPTION]... COMMAND [ARGUMENT]...\n"
    "Manage the certificate and key slots of a field device over its USB serial port.\n"
    "Slots are numbered 0 to 14: 0 the server certificate, 1 the server key, 2-14 further\n"
    "certificates.\n"
    "\n";

const char kExitStatus[] =
    "Exit status:\n"
    "  0 done, 1 declined, 2 usage, 3 no device, 4 several devices, 5 port cannot be\n"
    "  opened, 6 device refused or answered badly, 7 time-out, 8 local file error,\n"
    "  9 empty slot, 10 connection lost, 11 verification mismatch, 12 certificate expired\n"
    "  or expiring, 13 credentials that would not work (key, certificates, chain),\n"
    "  14 a device the job does not name, or one it names that is not plugged in,\n"
    "  128 + N stopped by signal N (130 Ctrl-C, 143 SIGTERM, 129 SIGHUP).\n";

// Built from the same tables the parser uses, so --help lists exactly what is accepted.
QString Help() {
    return QLatin1String(kHelpHead) + QStringLiteral("Commands:\n") + CommandRows() +
           QStringLiteral("\nOptions:\n") + OptionRows() + u'\n' + QLatin1String(kExitStatus);
}

// Names in table order, joined as "ports, list, read, ...".
QString CommandNames() {
    QStringList names;
    for (const CommandRow& command : CliCommands()) names << QLatin1String(command.name);
    return names.join(QStringLiteral(", "));
}

// An empty `problem` prints only the usage lines. The result is always CLI_USAGE, so each caller
// returns it as the exit code.
int Usage(QTextStream& err, const QString& problem) {
    if (!problem.isEmpty()) PrintError(err, problem);
    err << "usage: quillbank-cli [OPTION]... COMMAND [ARGUMENT]...\n"
        << "commands: " << CommandNames() << "\n"
        << "Try 'quillbank-cli --help' for more information.\n";
    return CLI_USAGE;
}

// `value` is written even on failure. "abc" gives ok false, and "0" with least 1 fails the range,
// so --timeout 0 is refused while --days 0 passes.
bool ParseCount(const QString& text, int least, int& value) {
    bool ok = false;
    value = text.toInt(&ok);
    return ok && value >= least;
}

}  // namespace

std::optional<int> ParseCliOptions(const QStringList& arguments, CliOptions& options,
                                   QTextStream& out, QTextStream& err) {
    QCommandLineParser parser;
    for (const OptionRow& row : CliOptionRows()) {
        QStringList names{QString::fromLatin1(row.name)};
        // --help also answers to -h.
        if (names.front() == QLatin1String("help")) names.prepend(QStringLiteral("h"));
        // Rows with a value name take an argument; rows without one are flags.
        parser.addOption(row.value != nullptr
                             ? QCommandLineOption(names, QString(), QString::fromLatin1(row.value))
                             : QCommandLineOption(names));
    }
    const auto isSet = [&](const char* name) { return parser.isSet(QString::fromLatin1(name)); };
    const auto value = [&](const char* name) { return parser.value(QString::fromLatin1(name)); };
    // The parser takes the first entry as the program name, and `arguments` lacks it, so a name is
    // put in front.
    if (!parser.parse(QStringList{QStringLiteral("quillbank-cli")} + arguments))
        return Usage(err, parser.errorText());
    // These are answered before any other check, so "--help" with an unknown command still prints
    // help and returns CLI_OK.
    if (isSet("help")) {
        out << Help();
        return CLI_OK;
    }
    if (isSet("version")) {
        out << "quillbank-cli " << QUILLBANK_VERSION << "\n";
        return CLI_OK;
    }

    LineJob& job = options.job;
    job.ports = parser.values(QStringLiteral("port"));
    job.all = isSet("all");
    options.journal = value("journal");
    options.trace = isSet("trace");
    job.yes = isSet("yes");
    options.json = isSet("json");
    // Verification and credential checks are on unless their --no- flag is given.
    job.verify = !isSet("no-verify");
    job.checks = !isSet("no-checks");
    job.keepGoing = isSet("keep-going");
    job.force = isSet("force");
    job.exact = isSet("exact");
    job.slotWrites = parser.values(QStringLiteral("slot"));
    job.slotRemoves = parser.values(QStringLiteral("remove"));
    if (isSet("timeout") && !ParseCount(value("timeout"), 1, job.timeoutSeconds))
        return Usage(err, QStringLiteral("--timeout needs a whole number of seconds"));
    // tickMs stays nullopt when the option is absent, which keeps "not given" apart from any
    // number.
    if (isSet("tick-ms")) {
        int ms = 0;
        if (!ParseCount(value("tick-ms"), 1, ms))
            return Usage(err, QStringLiteral("--tick-ms needs a whole number of milliseconds"));
        options.tickMs = ms;
    }
    if (isSet("days") && !ParseCount(value("days"), 0, job.days))
        return Usage(err, QStringLiteral("--days needs a whole number of days"));

    QStringList positional = parser.positionalArguments();
    if (positional.isEmpty()) return Usage(err, QStringLiteral("no command given"));
    job.command = positional.takeFirst();
    job.arguments = positional;

    const CommandRow* shape = FindCommand(job.command);
    if (shape == nullptr)
        return Usage(err, QStringLiteral("unknown command '%1'").arg(job.command));
    const qsizetype n = positional.size();
    // maxArguments -1 has no upper bound. For example, "read 3" has n = 1 < 2 and gives "read
    // takes SLOT and FILE".
    if (n < shape->minArguments || (shape->maxArguments >= 0 && n > shape->maxArguments))
        return Usage(
            err, job.command + QStringLiteral(" takes ") + QString::fromLatin1(shape->arguments));
    if (options.json && !shape->json)
        return Usage(err, QStringLiteral("--json does not go with ") + job.command);
    // Only options that belong to some command are tested here. For example, --force with list
    // fails because only backup owns it; --trace or --yes pass with any command.
    for (const OptionRow& option : CliOptionRows()) {
        const std::string_view name = option.name;
        if (!IsCommandOption(name) || !isSet(option.name)) continue;
        if (std::find(shape->own.begin(), shape->own.end(), name) == shape->own.end())
            return Usage(err, QStringLiteral("--%1 does not go with %2")
                                  .arg(QLatin1String(option.name), job.command));
    }

    if (job.all && !job.ports.isEmpty())
        return Usage(err, QStringLiteral("--all and --port exclude each other"));
    // Several --port values are allowed only for commands whose own options include "all".
    if (job.ports.size() > 1 && !shape->TakesSeveralDevices())
        return Usage(err, QStringLiteral("%1 takes one --port").arg(job.command));
    // indexOf finds the first occurrence, so a later index that differs marks a repeat. With ports
    // a, b, a, i = 2 finds a at 0 and fails.
    for (qsizetype i = 0; i < job.ports.size(); ++i)
        if (job.ports.indexOf(job.ports[i]) != i)
            return Usage(err, QStringLiteral("--port %1 is given twice").arg(job.ports[i]));
    // Catches a journal option given with an empty value, which parser.value returns as "".
    if (isSet("journal") && options.journal.isEmpty())
        return Usage(err, QStringLiteral("--journal needs a file name"));

    int number = 0;
    const ArgumentKind kind = shape->kind;
    // positional[0] exists here because the argument count check above needs at least one argument
    // for these kinds.
    if ((kind == ArgumentKind::SlotThenFile || kind == ArgumentKind::Slot) &&
        !ParseSlotNumber(positional[0], number))
        return Usage(err, QStringLiteral("SLOT must be a number from 0 to 14"));
    // For SlotThenFile the count check needs exactly two arguments, so positional[1] exists.
    if (kind == ArgumentKind::SlotThenFile && positional[1].isEmpty())
        return Usage(err, QStringLiteral("FILE must not be empty"));
    // apply's manifest and its --slot/--remove exclude each other.
    const bool listed = !job.slotWrites.isEmpty() || !job.slotRemoves.isEmpty();
    // Equality catches both wrong cases. With no manifest and no --slot/--remove, (n == 1) is
    // false and listed is false. With both, each is true.
    if (kind == ArgumentKind::JsonFile && (n == 1) == listed)
        return Usage(err, QStringLiteral("apply takes either MANIFEST.json or --slot/--remove"));
    return std::nullopt;
}
