// The device handler's client forked with a connection in its pool, in a
// process with no other thread (a test program runs the monitor's threads,
// one of which may hold a lock at the fork that the child would wait on):
// the parent connects to PRINTER, forks, the child connects on its own, and
// the parent's connection must still claim.
//
//   lm_fork_probe PRINTER CLAIM_TIMEOUT_MS
//
// Exit status 0 when all held; 1 when the child failed, 2 when the
// parent's own connection did, 3 when it could not even start.
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "api/prt_record.h"
#include "monitor_client/lm_client.h"
#include "qtl/text.h"

int main(int argc, char** argv) {
    if (argc < 3) {
        return 3;
    }
    const std::u16string printer = qtl::Utf8ToUtf16(argv[1]);
    const LONG timeout = static_cast<LONG>(std::atol(argv[2]));
    PRT prt;
    if (norvik::BindingToLM(&prt) != ERROR_SUCCESS) {
        return 3;
    }
    norvik::PortContextHandle h = 0;
    const auto opened = norvik::portConnect(&h, printer.c_str(), static_cast<LONG>(::getpid()));
    if (opened.raised || opened.code != ERROR_SUCCESS) {
        return 3;
    }
    const pid_t child = ::fork();
    if (child < 0) {
        return 3;
    }
    if (child == 0) {
        norvik::PortContextHandle mine = 0;
        const auto outcome =
            norvik::portConnect(&mine, printer.c_str(), static_cast<LONG>(::getpid()));
        ::_exit(!outcome.raised && outcome.code == ERROR_SUCCESS && mine != 0 ? 0 : 1);
    }
    int status = -1;
    if (::waitpid(child, &status, 0) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        return 1;
    }
    // The parent's connections are untouched.
    return norvik::portClaim(h, timeout).code == ERROR_SUCCESS ? 0 : 2;
}
