// QTLLoader: the service technician's window onto the QTL7300 printers.
#include <QApplication>
#include <cstdio>
#include <cstring>

#include "log_folder_start.h"
#include "qtl/version.h"
#include "qtl_loader_app.h"

namespace {

constexpr char kUsage[] =
    "Usage: QTLLoader [--state-folder] [--version] [--help] [Qt options]\n"
    "\n"
    "The dialog program of the QTL7300 service tool. The download library writes\n"
    "its log Carrow.log into the current folder; when that folder cannot take it,\n"
    "or with --state-folder, the program works in $XDG_STATE_HOME/qtl (default\n"
    "~/.local/state/qtl) instead.\n";

}  // namespace

int main(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--version") == 0) {
            std::printf("QTLLoader %s\n", QTL_VERSION_TEXT);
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
    qtlloader::CQTLLoaderApp program;
    return program.InitInstance();
}
