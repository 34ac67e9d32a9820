// carrow's progress bar as a user sees it on a terminal: a download of 64 KiB
// run on a pseudo-terminal, whose frames the test reads at the master side.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "cli_stack.h"

namespace carrow_cli::testing {
namespace {

const std::string kExamples = EXAMPLES_DIR;

// The bar's frames: each redraw starts with a carriage return and ends by
// clearing the rest of the line.
std::vector<std::string> Frames(const std::string& output) {
    std::vector<std::string> frames;
    std::size_t start = 0;
    while (start <= output.size()) {
        const std::size_t end = std::min(output.find('\r', start), output.size());
        std::string frame = output.substr(start, end - start);
        if (const std::size_t clear = frame.find("\x1b[K"); clear != std::string::npos) {
            frame.erase(clear);
        }
        if (!frame.empty() && frame != "\n") {
            frames.push_back(frame);
        }
        start = end + 1;
    }
    return frames;
}

std::string Joined(const std::vector<std::string>& frames) {
    std::string text;
    for (const std::string& frame : frames) {
        text += frame + "\n";
    }
    return text;
}

TEST(ProgressView, ADownloadOnATerminalShowsBytesRateTimeLeftAndThePrintersWaits) {
    CliStack stack;
    // A line speed that the pseudo-terminal's buffer cannot hide entirely:
    // the last pages wait for the printer to take the first ones.
    ASSERT_TRUE(stack.Start({"--baud", "57600"})) << stack.Error();
    ASSERT_TRUE(stack.AddPrinter("Talvik Line 1"));
    // 64 KiB: the sample firmware followed by bytes that repeat nowhere.
    std::string content = ReadFileText(kExamples + "/QTLFW200.MOD");
    std::uint32_t seed = 12345;
    while (content.size() < 64 * 1024) {
        seed = seed * 1103515245u + 12345u;
        content.push_back(static_cast<char>(seed >> 24));
    }
    const std::string file = stack.WorkFolder() + "/QTLFW64K.MOD";
    WriteFile(file, content);

    RunningCli run = stack.LaunchOnTerminal({"download", file}, {}, 100);
    const int status = run.Wait();
    const std::vector<std::string> frames = Frames(run.output());
    const std::string shown = Joined(frames);
    std::string events;
    for (const auto& entry : stack.Printer().Transcript()) {
        if (entry.kind == "EV") {
            events += entry.text + "\n";
        }
    }
    ASSERT_EQ(status, 0) << shown << events;

    // Bytes of the total, the rate and the time left while the pages go out.
    bool figures = false;
    for (const std::string& frame : frames) {
        if (frame.find(" KiB of 64.0 KiB, ") != std::string::npos &&
            frame.find("/s, ") != std::string::npos && frame.find(" left") != std::string::npos) {
            figures = true;
            EXPECT_LE(frame.size(), 99u) << frame;
        }
    }
    EXPECT_TRUE(figures) << shown;
    // The fixed waits say what the printer is doing.
    EXPECT_NE(shown.find("switching the printer to its load mode (up to 24 s)"), std::string::npos)
        << shown;
    EXPECT_NE(shown.find("waiting for the printer to be ready for the file"), std::string::npos)
        << shown;
    EXPECT_NE(shown.find("waiting for the printer to confirm the file (up to 28 s)"),
              std::string::npos)
        << shown;
    // No frame shows 0% with nothing but the library's bare status text.
    for (const std::string& frame : frames) {
        EXPECT_EQ(frame.find("  0%  Switch to loader mode  "), std::string::npos) << frame;
        EXPECT_EQ(frame.find("  0%  Downloading ...  "), std::string::npos) << frame;
    }
    // The view changes nothing on the line: the printer got the whole file.
    EXPECT_NE(stack.Printer().Received().find(content), std::string::npos);
}

}  // namespace
}  // namespace carrow_cli::testing
