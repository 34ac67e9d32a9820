/*
 * Loads the printer library through qtlops::LoadCarrow and turns each kind of load problem into a
 * Failure with kExitFailure and, where there is some, advice on the installation. The notice about
 * a moved log is printed before the problem is looked at, so it appears for a failed load as well
 * as for a good one.
 */
#include "carrow_library.h"

#include <cstdio>

#include "qtl/visible_text.h"

namespace carrow_cli {

Expected<qtlops::LoadedCarrow*> LoadCarrow() {
    const qtlops::CarrowLoad load = qtlops::LoadCarrow("carrow-debug.log");
    if (load.logMoved) {
        std::fprintf(stderr,
                     "carrow: the current folder %s cannot take %s (%s); the log is kept in %s.\n",
                     load.currentFolder.c_str(), qtlops::kCarrowLogName,
                     qtl::VisibleText(load.currentProblem).c_str(), load.logFolder.c_str());
    }
    switch (load.problem) {
        case qtlops::CarrowLoad::Problem::None:
            return load.library;
        case qtlops::CarrowLoad::Problem::LogFolder:
            return Failure{kExitFailure, load.error};
        case qtlops::CarrowLoad::Problem::NotFound:
            return Failure{kExitFailure,
                           load.error +
                               "\nInstall carrow together with libcarrow.so and libnorvik.so (in "
                               "the same folder, or in ../lib beside it) and run the command "
                               "again."};
        case qtlops::CarrowLoad::Problem::Incomplete:
            return Failure{kExitFailure, load.error +
                                             ": it does not belong to this version of carrow; "
                                             "install them together."};
    }
    // Reached only when load.problem holds a value outside the cases above; the plain error is
    // then still returned as a failure.
    return Failure{kExitFailure, load.error};
}

}  // namespace carrow_cli
