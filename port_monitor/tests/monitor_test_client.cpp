// A client of the port monitor in a process of its own, for the tests that
// need a second client process. The tests start it with posix_spawn: a
// child forked from a test whose monitor threads run could hang on a lock
// one of them held at the fork (the allocator's), so nothing but the exec
// happens in between.
//
//   monitor_test_client hold PRINTER TIMEOUT_MS
//       connects and claims, writes C (claimed) or F to standard output,
//       then waits to be killed
//   monitor_test_client write PRINTER TIMEOUT_MS TEXT
//       connects, claims and writes TEXT; exit status 0 when all went well
//   monitor_test_client record PRINTER TIMEOUT_MS TEXT
//       records its claims of PRINTER into descriptor 3, writes S (started)
//       or F, waits for a byte on standard input, then does as write, and
//       ends the recording before it exits
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "qtl/lm_recording.h"
#include "qtl/testing/raw_client.h"
#include "qtl/text.h"

namespace {

using qtl::monitor::testing::RawClient;

void Tell(char outcome) {
    (void)!::write(STDOUT_FILENO, &outcome, 1);
}

bool ClaimAndWrite(RawClient& client, std::u16string_view printer, LONG timeout,
                   const std::string& text) {
    const auto h = client.Connect(printer).handle;
    const std::vector<BYTE> bytes(text.begin(), text.end());
    return client.Claim(h, timeout) == ERROR_SUCCESS &&
           client.Write(h, bytes).result == ERROR_SUCCESS;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 4) {
        return 2;
    }
    const std::string mode = argv[1];
    const std::u16string printer = qtl::Utf8ToUtf16(argv[2]);
    const LONG timeout = static_cast<LONG>(std::atol(argv[3]));
    const std::string text = argc > 4 ? argv[4] : "";
    if (mode == "hold") {
        RawClient client;
        const auto h = client.Connect(printer).handle;
        Tell(client.Claim(h, timeout) == ERROR_SUCCESS ? 'C' : 'F');
        for (;;) {
            ::pause();
        }
    }
    if (mode == "write") {
        RawClient client;
        return ClaimAndWrite(client, printer, timeout, text) ? 0 : 1;
    }
    if (mode == "record") {
        qtl::lm::ClaimRecording recording;
        std::string why;
        Tell(recording.Start(printer, 3, why) == 0 ? 'S' : 'F');
        char go = 0;
        (void)!::read(STDIN_FILENO, &go, 1);
        RawClient client;
        const bool ok = ClaimAndWrite(client, printer, timeout, text);
        recording.Stop();
        return ok ? 0 : 1;
    }
    return 2;
}
