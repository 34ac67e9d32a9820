// The usage text of `carrow batch`, below its synopsis.
#pragma once

namespace carrow_cli {

inline constexpr char kBatchUsage[] = R"(
Run the steps of a plan on many printers at once, each printer in worker
processes of its own (carrow itself, one per step) with its own working
folder, so that the printers' Carrow.log files never mix. The plan is a TOML
file; paths in it are relative to its folder, and a key it does not know is
an error:

  printers = ["Talvik Line 0", "Talvik Line 1"]  # or "all" (the family's
                                 # printers), or [{ device = "/dev/..." }]
  parallel = 8            # printers at once (default: all)
  stop_on_failure = true  # a printer's steps end at its first failure (default)
  retries = 0             # further tries of a failed step (default 0)

  [[steps]]
  version = true          # read the module identifiers
  [[steps]]
  download = "QTLFW200.MOD"
  expect = "verified"     # optional: the verdict must be verified, or the
                          # module's identifier must have changed ("changed")
  [[steps]]
  settings_write = "site.ini"
  ref = "QTL7300.ref"     # optional: else the .ref beside the settings file
  [[steps]]
  settings_read = "backup/{printer}.ini"   # {printer}: the printer's name
  [[steps]]
  verify = true           # the identifiers must be those of the downloads

The whole plan is checked before any printer is touched: unknown printers,
missing files, wrong types and steps that make no sense are all reported with
their line, and nothing runs (exit status 2). On a terminal each printer has a
line with its step, progress and verdicts, redrawn in place; elsewhere one
line per event. At the end a table gives each printer's steps, verdicts, time
and result; the exit status is 0 when every printer passed, else 1. With
--json one JSON object per event and a last object "summary".

Each step is one carrow operation in the history (carrow help history). The
working folders are carrow-batch-<time>/<n>-<printer> in the current folder
(in the state folder when the current one cannot be written); each holds the
printer's Carrow.log and carrow-output.txt.

When the port monitor ends during a download, the printer may still have
taken the file: once a port monitor runs again (carrow starts one unless the
printer table says AutoStart=0; then it waits up to 60 s for one) the
printer's identifiers are read again, and a printer that reports the file's
identifier passes. A printer whose identifiers could not be read again may
still be in its load mode; the summary names it.

Ctrl-C starts no new step; the running steps finish, since a printer
operation cannot be cancelled safely, and the summary says where each printer
was left.
)";

}  // namespace carrow_cli
