// carrow history on a large store: an old history.jsonl of about 100 MB is
// imported on the first listing, then listed as text and as JSON. Prints
// each run's time and peak resident memory (the goal: under 64 MB for
// 100 MB of history) and the store's size.
#include <fcntl.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

constexpr std::size_t kHistoryBytes = 100u * 1024 * 1024;

struct Figures {
    int status = -1;
    long peakKib = 0;
    double seconds = 0;
};

// Runs carrow with `args`, its output thrown away, and measures it.
Figures RunCarrow(const std::vector<std::string>& args, const std::vector<std::string>& env) {
    const auto start = std::chrono::steady_clock::now();
    const pid_t pid = ::fork();
    if (pid == 0) {
        const int null = ::open("/dev/null", O_WRONLY);
        ::dup2(null, 1);
        ::dup2(null, 2);
        std::vector<std::string> words = {CARROW_PROGRAM};
        words.insert(words.end(), args.begin(), args.end());
        std::vector<char*> argv;
        for (std::string& word : words) {
            argv.push_back(word.data());
        }
        argv.push_back(nullptr);
        std::vector<std::string> environment = env;
        std::vector<char*> envp;
        for (std::string& entry : environment) {
            envp.push_back(entry.data());
        }
        envp.push_back(nullptr);
        ::execve(argv[0], argv.data(), envp.data());
        ::_exit(127);
    }
    Figures figures;
    int status = 0;
    rusage usage{};
    ::wait4(pid, &status, 0, &usage);
    figures.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    figures.peakKib = usage.ru_maxrss;
    figures.seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    return figures;
}

std::string Line(std::size_t i) {
    const std::string n = std::to_string(i);
    return R"({"operation":"download","printer":"Talvik Line )" + std::to_string(i % 40) +
           R"(","port":"COM1:","device":"/dev/ttyUSB0","file":{"path":"/srv/firmware/QTLFW)" + n +
           R"(.MOD","size":1048576,"sha256":"9f86d081884c7d659a2feaa0c55ad015a3bf4f1b2b0b822cd15d6c15b0f00a08"},)"
           R"("reference_file":null,"identifiers_before":{"mod":"QTL7300 FW 1.23 QTLFW123.MOD","frm":"QTL7300 LDR 2.01 QTLLD201.FRM","fnt":null,"tbf":null,"bst":null,"pga":"QTL7300 FPGA 3.4 QTLPG034.PGA","msr":null},)"
           R"("identifiers_after":{"mod":"QTL7300 FW 2.00 QTLFW200.MOD","frm":"QTL7300 LDR 2.01 QTLLD201.FRM","fnt":null,"tbf":null,"bst":null,"pga":"QTL7300 FPGA 3.4 QTLPG034.PGA","msr":null},)"
           R"("verdict":"verified","result":0,"result_hex":"0x0","success":true,"exit_status":0,"error":null,)"
           R"("started":"2024-03-05T14:07:09Z","finished":"2024-03-05T14:08:01Z","elapsed_ms":52000,)"
           R"("time_scale":1,"user":"technician","host":"bench-station","log":null})";
}

void Print(const char* what, const Figures& figures) {
    std::printf("%-34s exit %d  %6.2f s  peak RSS %6.1f MB\n", what, figures.status,
                figures.seconds, static_cast<double>(figures.peakKib) / 1024.0);
}

}  // namespace

int main() {
    char folder[] = "/tmp/qtl-history-bench-XXXXXX";
    if (::mkdtemp(folder) == nullptr) {
        std::perror("mkdtemp");
        return 1;
    }
    const std::filesystem::path base = folder;
    const std::filesystem::path state = base / "state" / "qtl";
    std::filesystem::create_directories(state);
    std::filesystem::permissions(base / "state", std::filesystem::perms::owner_all);
    std::filesystem::permissions(state, std::filesystem::perms::owner_all);
    std::size_t records = 0;
    std::size_t bytes = 0;
    {
        std::ofstream out(state / "history.jsonl", std::ios::binary);
        while (bytes < kHistoryBytes) {
            const std::string line = Line(records++) + "\n";
            out << line;
            bytes += line.size();
        }
    }
    std::printf("history.jsonl: %zu records, %.1f MB\n", records,
                static_cast<double>(bytes) / (1024.0 * 1024.0));
    const std::vector<std::string> env = {"XDG_STATE_HOME=" + (base / "state").string(),
                                          "QTL_HISTORY_DIR=" + (base / "no-station").string(),
                                          "QTL_REGISTRY=" + (base / "registry.reg").string(),
                                          "HOME=" + base.string()};
    Print("carrow history (imports it)", RunCarrow({"history"}, env));
    std::printf("history.sqlite: %.1f MB\n",
                static_cast<double>(std::filesystem::file_size(state / "history.sqlite")) /
                    (1024.0 * 1024.0));
    Print("carrow history", RunCarrow({"history"}, env));
    Print("carrow history --json", RunCarrow({"history", "--json"}, env));
    Print("carrow history --printer NAME",
          RunCarrow({"history", "--printer", "Talvik Line 7"}, env));
    Print("carrow history --mine", RunCarrow({"history", "--mine"}, env));
    std::filesystem::remove_all(base);
    return 0;
}
