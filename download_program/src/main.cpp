// QTLLoader: the service technician's window onto the QTL7300 printers.
#include <QApplication>
#include <cstdio>
#include <cstring>

#include "log_folder_start.h"
#include "qtl/version.h"
#include "qtl/visible_text.h"
#include "qtl_loader_app.h"

namespace {

constexpr char kUsage[] =
    "Usage: QTLLoader [--state-folder] [--version] [--help] [Qt options]\n"
    "\n"
    "The dialog program of the QTL7300 service tool. The download library writes\n"
    "its log Carrow.log into the current folder; when that folder cannot take it,\n"
    "or with --state-folder, the program works in $XDG_STATE_HOME/qtl (default\n"
    "~/.local/state/qtl) instead.\n";

// The options left once Qt has taken its own: anything but --state-folder
// is unknown.
bool OnlyOwnOptions(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--state-folder") != 0) {
            std::fprintf(stderr,
                         "QTLLoader: unknown option '%s'.\nQTLLoader --help lists the options.\n",
                         qtl::VisibleText(argv[i]).c_str());
            return false;
        }
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--version") == 0) {
            // As the About box says it: the program's own version, then the
            // version of the tool it comes with.
            std::printf("QTLLoader, Version 2.1 (QTL7300 service tool %s)\n", QTL_VERSION_TEXT);
            return 0;
        }
        if (std::strcmp(argv[i], "--help") == 0) {
            std::fputs(kUsage, stdout);
            return 0;
        }
    }
    if (const qtl::LogFolder& folder = qtlloader::StartLogFolder(); folder.moved) {
        std::fprintf(stderr, "QTLLoader: Carrow.log is kept in %s%s%s.\n", folder.path.c_str(),
                     folder.currentProblem.empty() ? "" : ": ", folder.currentProblem.c_str());
    }
    QApplication application(argc, argv);
    if (!OnlyOwnOptions(argc, argv)) {
        return 2;
    }
    qtlloader::CQTLLoaderApp program;
    return program.InitInstance();
}
