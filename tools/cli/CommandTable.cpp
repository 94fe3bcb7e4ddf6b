/*
 * Holds the fixed tables of commands and options, the lookups over them and the layout of their
 * --help rows. Each table is a function-local static, built on first use and returned by
 * reference, so pointers from FindCommand stay valid for the rest of the run. ParseCliOptions
 * checks the command line against these rows. CommandRows and OptionRows turn the same rows into
 * --help text through Rows, which puts the first help line beside the last synopsis.
 */
#include "CommandTable.h"

#include <algorithm>

#include "line/Runners.h"

namespace {

// Where the help text of a row starts: two blanks, the synopsis, padding.
constexpr int kHelpColumn = 25;

// Needs at least one synopsis, because back() is read. The last synopsis is padded to 24
// characters and followed by a blank and the first help line. Later help lines pad an emptied
// line, so they line up under it. For example, "  check" is padded to 24 and then " name the...".
// A longer synopsis is not cut, so its help follows after one blank. With no help lines, the
// synopsis stands alone.
QString Rows(const std::vector<QString>& synopses, const std::vector<const char*>& help) {
    QString rows;
    for (size_t i = 0; i + 1 < synopses.size(); ++i)
        rows += QStringLiteral("  ") + synopses[i] + u'\n';
    QString line = QStringLiteral("  ") + synopses.back();
    for (size_t i = 0; i < help.size(); ++i) {
        rows += line.leftJustified(kHelpColumn - 1) + u' ' + QString::fromLatin1(help[i]) + u'\n';
        line.clear();
    }
    if (help.empty()) rows += line + u'\n';
    return rows;
}

}  // namespace

const std::vector<CommandRow>& CliCommands() {
    using C = ArgumentKind;
    // The order here is the order of --help and of the command names in usage errors. Fields
    // follow CommandRow: name, least and most arguments (-1 for any), argument text, --json
    // allowed, own options, synopses, help, kind, runner.
    static const std::vector<CommandRow> commands = {
        {"ports",
         0,
         0,
         "no arguments",
         true,
         {},
         {"ports"},
         {"list the serial ports; the device's are marked with *"},
         C::None,
         RunPorts},
        {"list",
         0,
         0,
         "no arguments",
         true,
         {"all", "journal"},
         {"list"},
         {"connect and show the fifteen slots"},
         C::None,
         RunList},
        {"read",
         2,
         2,
         "SLOT and FILE",
         false,
         {"journal"},
         {"read SLOT FILE"},
         {"save slot SLOT to FILE"},
         C::SlotThenFile,
         RunRead},
        {"write",
         2,
         2,
         "SLOT and FILE",
         false,
         {"journal"},
         {"write SLOT FILE"},
         {"load FILE (at most 6144 bytes) into slot SLOT"},
         C::SlotThenFile,
         RunWrite},
        {"remove",
         1,
         1,
         "SLOT",
         false,
         {"journal"},
         {"remove SLOT"},
         {"erase slot SLOT"},
         C::Slot,
         RunRemove},
        {"summary",
         0,
         -1,
         "FILE...",
         true,
         {},
         {"summary FILE..."},
         {"show what the slot list would show for local files, what",
          "each is and which key belongs to which certificate"},
         C::Files,
         RunSummary},
        {"apply",
         0,
         1,
         "MANIFEST.json or --slot/--remove",
         true,
         {"slot", "remove", "no-verify", "no-checks", "keep-going", "exact", "all", "journal"},
         {"apply --slot N=FILE... [--remove N]...", "apply MANIFEST.json"},
         {"write and erase several slots over one connection; every",
          "written slot is read back and compared; refused when the",
          "key, certificates or chain would not work on the device"},
         C::JsonFile,
         RunApply},
        {"backup",
         1,
         1,
         "DIR",
         true,
         {"force", "all", "journal"},
         {"backup DIR"},
         {"save every slot and a manifest.json into DIR"},
         C::Folder,
         RunBackup},
        {"restore",
         1,
         1,
         "DIR",
         true,
         {"no-checks", "keep-going", "exact", "all", "journal"},
         {"restore DIR"},
         {"apply DIR/manifest.json, always verified"},
         C::Folder,
         RunRestore},
        {"check",
         0,
         0,
         "no arguments",
         true,
         {"days", "all", "journal"},
         {"check"},
         {"name the certificates that have expired or expire soon,",
          "and what would not work on the device"},
         C::None,
         RunCheck},
    };
    return commands;
}

const std::vector<OptionRow>& CliOptionRows() {
    // --help lists options in this order; a nullptr value marks a flag, and the parser also gives
    // "help" the alias -h.
    static const std::vector<OptionRow> options = {
        {"port",
         "LOCATION",
         {"the port to open (default: the one matching device); given",
          "more than once, list, apply, backup, restore and check run",
          "on each of these devices at once"}},
        {"all",
         nullptr,
         {"list, apply, backup, restore, check: run on every matching",
          "device that is plugged in, all at once"}},
        {"journal",
         "FILE",
         {"append one JSON line per slot operation and per device run",
          "to FILE (device commands)"}},
        {"trace", nullptr, {"diagnostic trace on standard error"}},
        {"yes", nullptr, {"confirm overwriting and removing without asking"}},
        {"timeout",
         "S",
         {"give up when the device makes no progress for S seconds", "(default 10)"}},
        {"tick-ms",
         "MS",
         {"step the engine every MS milliseconds (100 is the window's",
          "pace) instead of as soon as each answer is in"}},
        {"json",
         nullptr,
         {"one JSON document on standard output (ports, list, summary,",
          "apply, backup, restore, check)"}},
        {"slot", "N=FILE", {"apply: write FILE into slot N (repeatable)"}},
        {"remove", "N", {"apply: erase slot N (repeatable)"}},
        {"no-verify", nullptr, {"apply: do not read written slots back"}},
        {"no-checks",
         nullptr,
         {"apply, restore: write even when the credential checks find",
          "an error (the problems are still reported)"}},
        {"keep-going", nullptr, {"apply, restore: go on after a slot failed"}},
        {"exact", nullptr, {"apply, restore: also erase the slots the manifest lists as", "empty"}},
        {"force", nullptr, {"backup: write into a folder that is not empty"}},
        {"days", "N", {"check: warn about certificates that expire within N days", "(default 30)"}},
        {"help", nullptr, {"show this help and exit"}},
        {"version", nullptr, {"show the version and exit"}},
    };
    return options;
}

// Matches the name exactly and case-sensitively. The pointer points into the static table.
const CommandRow* FindCommand(const QString& name) {
    const auto& commands = CliCommands();
    const auto found = std::find_if(commands.begin(), commands.end(), [&](const CommandRow& c) {
        return name == QLatin1String(c.name);
    });
    return found == commands.end() ? nullptr : &*found;
}

// port, trace, yes, timeout, tick-ms, json, help and version are owned by no command. So they are
// not command options, and ParseCliOptions does not test them against a command's own list.
bool IsCommandOption(std::string_view option) {
    return std::any_of(CliCommands().begin(), CliCommands().end(), [&](const CommandRow& c) {
        return std::find(c.own.begin(), c.own.end(), option) != c.own.end();
    });
}

QString CommandRows() {
    QString rows;
    for (const CommandRow& command : CliCommands()) {
        std::vector<QString> synopses;
        for (const char* synopsis : command.synopses)
            synopses.push_back(QString::fromLatin1(synopsis));
        // Each command gets its own block of rows, with its synopses and help.
        rows += Rows(synopses, command.help);
    }
    return rows;
}

QString OptionRows() {
    QString rows;
    for (const OptionRow& option : CliOptionRows()) {
        QString synopsis = QStringLiteral("--") + QLatin1String(option.name);
        // A valued option shows as "--timeout S"; a flag shows as just "--yes".
        if (option.value != nullptr) synopsis += u' ' + QLatin1String(option.value);
        rows += Rows({synopsis}, option.help);
    }
    return rows;
}
