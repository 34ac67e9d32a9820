#include "command_table.h"

#include <array>

namespace carrow_cli {

namespace {

constexpr std::array<OptionEntry, 15> kOptions{{
    {"--printer", "NAME", Completion::PrinterName},
    {"--type", "TYPE", Completion::DownloadType},
    {"--ref", "FILE.ref", Completion::ReferenceFile},
    {"--port", "PORT", Completion::PortName},
    {"--device", "PATH", Completion::DeviceNode},
    {"--compare", "", Completion::None},
    {"--default", "", Completion::None},
    {"--detect", "", Completion::None},
    {"--force", "", Completion::None},
    {"--allow-unconfirmed", "", Completion::None},
    {"--verify", "", Completion::None},
    {"--line", "LINE", Completion::None},
    {"--dry-run", "", Completion::None},
    {"--no-wait", "", Completion::None},
    {"--ignore-cups", "", Completion::None},
}};

constexpr std::array<CommonOption, 4> kCommon{{
    {"--json", ""},
    {"--quiet", "-q"},
    {"--help", "-h"},
    {"--version", ""},
}};

// The options of a command that runs an operation on one printer.
constexpr std::string_view kPrinterChoice = "[--printer NAME | --device PATH]";

}  // namespace

std::span<const OptionEntry> CommandOptions() {
    return kOptions;
}

std::span<const CommonOption> CommonOptions() {
    return kCommon;
}

const std::vector<CommandEntry>& CommandTable() {
    static const std::vector<CommandEntry> table = {
        {Command::PrintersList, "printers", "list", "", Completion::None, {}, {}},
        {Command::PrintersAdd,
         "printers",
         "add",
         "NAME",
         Completion::None,
         {"--port", "--device", "--default", "--detect", "--line"},
         {"(--device PATH | --detect) [--port PORT] [--line LINE] [--default]"}},
        {Command::PrintersRemove, "printers", "remove", "NAME", Completion::PrinterName, {}, {}},
        {Command::Version,
         "version",
         "",
         "",
         Completion::None,
         {"--printer", "--device", "--no-wait", "--ignore-cups"},
         {kPrinterChoice, "[--no-wait] [--ignore-cups]"}},
        {Command::Download,
         "download",
         "",
         "FILE",
         Completion::DownloadFile,
         {"--printer", "--type", "--compare", "--device", "--force", "--allow-unconfirmed",
          "--dry-run", "--no-wait", "--ignore-cups"},
         {"[--type TYPE]", kPrinterChoice,
          "[--compare] [--force] [--allow-unconfirmed] [--dry-run] [--no-wait] [--ignore-cups]"}},
        {Command::SettingsRead,
         "settings",
         "read",
         "OUT.ini",
         Completion::SettingsFile,
         {"--printer", "--ref", "--device", "--no-wait", "--ignore-cups"},
         {"[--ref FILE.ref]", kPrinterChoice, "[--no-wait] [--ignore-cups]"}},
        {Command::SettingsWrite,
         "settings",
         "write",
         "IN.ini",
         Completion::SettingsFile,
         {"--printer", "--ref", "--device", "--verify", "--no-wait", "--ignore-cups"},
         {"[--ref FILE.ref]", kPrinterChoice, "[--verify] [--no-wait] [--ignore-cups]"}},
        {Command::SettingsDiff,
         "settings",
         "diff",
         "IN.ini",
         Completion::SettingsFile,
         {"--printer", "--ref", "--device", "--no-wait", "--ignore-cups"},
         {"[--ref FILE.ref]", kPrinterChoice, "[--no-wait] [--ignore-cups]"}},
        {Command::Ports, "ports", "", "", Completion::None, {}, {}},
        {Command::History,
         "history",
         "",
         "",
         Completion::None,
         {"--printer"},
         {"[--printer NAME]"}},
        {Command::Batch, "batch", "", "PLAN.toml", Completion::PlanFile, {}, {}},
    };
    return table;
}

const CommandEntry* FindCommandEntry(Command command) {
    for (const CommandEntry& entry : CommandTable()) {
        if (entry.command == command) {
            return &entry;
        }
    }
    return nullptr;
}

const OptionEntry* FindOptionEntry(std::string_view name) {
    for (const OptionEntry& option : kOptions) {
        if (option.name == name) {
            return &option;
        }
    }
    return nullptr;
}

}  // namespace carrow_cli
