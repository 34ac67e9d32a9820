#include "log_folder_start.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "printer_operation_run.h"

namespace qtlloader {

namespace {

// Built on first use: this runs before the program's own static objects.
qtl::LogFolder& Choice() {
    static qtl::LogFolder choice;
    return choice;
}

// Runs from the program's pre-initialisation array, before the initialisers
// of every shared library, so before libcarrow.so opens its log: moves into
// the state folder when the current folder cannot take the log, or when
// asked to. Ends the program with a clear message when neither can.
void ChooseBeforeTheLibrariesLoad(int argc, char** argv, char** envp) {
    // The C library sets up `environ` in its own initialiser, which has not
    // run yet; the state folder's path comes from the environment.
    if (environ == nullptr) {
        environ = envp;
    }
    bool stateFolder = false;
    for (int i = 1; i < argc; ++i) {
        stateFolder = stateFolder || std::strcmp(argv[i], kStateFolderOption) == 0;
    }
    qtl::LogFolder& choice = Choice();
    choice = qtl::ChooseLogFolder(qtlops::kCarrowLogName, stateFolder);
    if (!choice.error.empty()) {
        std::fprintf(stderr, "QTLLoader: %s.\n", choice.error.c_str());
        std::_Exit(1);
    }
    if (choice.moved && ::chdir(choice.path.c_str()) != 0) {
        std::fprintf(stderr, "QTLLoader: cannot change into %s: %s.\n", choice.path.c_str(),
                     std::strerror(errno));
        std::_Exit(1);
    }
}

}  // namespace

const qtl::LogFolder& StartLogFolder() {
    return Choice();
}

}  // namespace qtlloader

// The dynamic loader runs these before any shared library's initialiser.
__attribute__((section(".preinit_array"), used)) static void (*const g_chooseLogFolder)(
    int, char**, char**) = &qtlloader::ChooseBeforeTheLibrariesLoad;
