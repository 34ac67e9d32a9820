/*
 * Runs the library, a virtual printer and the monitor together for the end-to-end tests. The
 * library is loaded once per process, on first use, into a folder that also holds its registry
 * file and log. Each Stack::Start then starts a printer, writes a registry that points at that
 * printer's line, starts the monitor and marks the end of the log. The registry file and the log
 * are shared by every Stack in the process, so NewLog cuts off what earlier ones wrote.
 */
#include "carrow_stack.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>

#include "qtl/format.h"
#include "qtl/kernel.h"
#include "qtl/runtime_dir.h"

namespace carrow::e2e {

namespace {

// The monitor's key: the tests start and stop the monitor themselves, and
// the read thread polls every 20 ms while a read waits, so that an answer
// that comes a little late on a busy machine still falls inside the
// settings transfer's short read window (about 100 ms of system time).
constexpr const char* kMonitorKeyText =
    "[HKEY_LOCAL_MACHINE\\System\\CurrentControlSet\\Control\\Print\\Monitors\\Quintal "
    "Monitor]\r\n\"AutoStart\"=dword:00000000\r\n\"WaitTimeRead\"=dword:00000014\r\n";

// Real-time bound, only reached when something is broken.
constexpr auto kArrivalLimit = std::chrono::seconds(10);
constexpr DWORD kLookAgainMs = 50;
// Quiet time after the awaited bytes, so that a byte too many is seen too.
constexpr DWORD kSettleMs = 500;

// The library and its folder: set up once, left to the end of the process
// (the library is not unloaded).
struct Process {
    std::string folder;
    CarrowLibrary library;
    // Empty when the library is ready; otherwise Stack::Start fails with this text.
    std::string error;

    // The order matters: the environment variables and the registry file must be in place before
    // dlopen, because settings are read while the library loads.
    Process() {
        char name[] = "/tmp/carrow-e2e-XXXXXX";
        if (::mkdtemp(name) == nullptr) {
            error = "cannot create a temporary folder";
            return;
        }
        folder = name;
        ::setenv("QTL_REGISTRY", (folder + "/registry.reg").c_str(), 1);
        ::setenv("QTL_RUNTIME_DIR", (folder + "/run").c_str(), 1);
        ::setenv("QTL_EVENTLOG", (folder + "/events.txt").c_str(), 1);
        ::setenv("QTL_DEBUG_OUTPUT", (folder + "/debug.txt").c_str(), 1);
        std::filesystem::current_path(folder);
        // The device handler reads its settings when the library loads.
        std::ofstream(folder + "/registry.reg", std::ios::binary)
            << "Windows Registry Editor Version 5.00\r\n\r\n"
            << kMonitorKeyText;
        // RTLD_NOW resolves the library's functions here, so an unresolved one gives a load error
        // instead of ending a test at its first call.
        void* handle = ::dlopen(CARROW_LIBRARY_PATH, RTLD_NOW | RTLD_LOCAL);
        if (handle == nullptr) {
            error = std::string("cannot load libcarrow.so: ") + ::dlerror();
            return;
        }
        // Casts each symbol to the type of the field it fills. Missing names are appended, so one
        // message lists them all.
        const auto bind = [&](auto& target, const char* name) {
            target =
                reinterpret_cast<std::remove_reference_t<decltype(target)>>(::dlsym(handle, name));
            if (target == nullptr) {
                error += std::string(" missing export ") + name;
            }
        };
        bind(library.Download, "Download");
        bind(library.GetQTLVersion, "GetQTLVersion");
        bind(library.LoadSettings, "LoadSettings");
        bind(library.fnQTLCarrow, "fnQTLCarrow");
        bind(library.progress, "nDownloadProgress");
        bind(library.status, "m_sStaticSTS");
        library.logPath = folder + "/Carrow.log";
    }
    ~Process() {
        if (!folder.empty()) {
            std::error_code ignored;
            std::filesystem::remove_all(folder, ignored);
        }
    }
};

// The static is built on the first call, by whichever accessor or Start comes first, and destroyed
// at process exit, which removes the folder.
Process& TheProcess() {
    static Process process;
    return process;
}

// All four printers share one device and differ in name and port, so a test picks the port type by
// printer name while the bytes reach the same virtual printer.
std::string RegistryText(const std::string& device) {
    std::string text = "Windows Registry Editor Version 5.00\r\n\r\n";
    const std::pair<const char*, const char*> printers[] = {
        {"Talvik USB", "USB001"},
        {"Talvik COM", "COM1:"},
        {"Talvik LPT", "LPT1:"},
        {"Talvik lower-case USB", "usb001"},
    };
    for (const auto& [name, port] : printers) {
        text += qtl::Format(
            "[HKEY_LOCAL_MACHINE\\SYSTEM\\CurrentControlSet\\Control\\Print\\Printers\\%s]\r\n"
            "\"Port\"=\"%s\"\r\n\"Device\"=\"%s\"\r\n\"Attributes\"=dword:00000000\r\n"
            "\"Status\"=dword:00000000\r\n\"Model\"=\"QTL7300\"\r\n\r\n",
            name, port, device.c_str());
    }
    // The tests start and stop the monitor themselves.
    text += kMonitorKeyText;
    return text;
}

}  // namespace

const CarrowLibrary& Carrow() {
    return TheProcess().library;
}

const std::string& CarrowLoadError() {
    return TheProcess().error;
}

const std::string& ProcessFolder() {
    return TheProcess().folder;
}

bool Stack::Start(const std::vector<std::string>& simArgs) {
    const Process& process = TheProcess();
    if (!process.error.empty()) {
        error_ = process.error;
        return false;
    }
    char name[] = "/tmp/carrow-e2e-stack-XXXXXX";
    if (::mkdtemp(name) == nullptr) {
        error_ = "cannot create a temporary folder";
        return false;
    }
    // Set before anything can fail, so that Stop() also removes the folder of a start that went
    // wrong.
    folder_ = name;
    if (!printer_.Start(folder_, simArgs)) {
        error_ = "the virtual printer did not start: " + printer_.Error();
        return false;
    }
    // Needs the running printer's link path and must come before the monitor starts. The unnamed
    // stream closes at the end of the statement, so the file is complete by then.
    std::ofstream(process.folder + "/registry.reg", std::ios::binary)
        << RegistryText(printer_.LinkPath());

    if (!monitor_.Start(QTL_MONITOR_PATH, qtl::MonitorSocketPath(), folder_ + "/monitor.out")) {
        error_ = monitor_.Error();
        return false;
    }
    // This file_size throws if the log does not exist yet. With 500 bytes logged so far, NewLog()
    // returns the text from offset 500 on.
    logStart_ = static_cast<std::size_t>(std::filesystem::file_size(process.library.logPath));
    return true;
}

// Stops in the reverse order of Start. Clearing folder_ makes a second call skip the removal, and
// Start can be called again afterwards.
void Stack::Stop() {
    monitor_.Stop();
    printer_.Stop();
    if (!folder_.empty()) {
        std::error_code ignored;
        std::filesystem::remove_all(folder_, ignored);
        folder_.clear();
    }
}

// Waits until at least count bytes are there or the limit passes, then for the quiet time, and
// reads once more. The result can therefore be shorter or longer than count; a count of 0 only
// waits the quiet time.
std::string Stack::Received(std::size_t count) const {
    const auto deadline = std::chrono::steady_clock::now() + kArrivalLimit;
    std::string bytes = printer_.Received();
    while (bytes.size() < count && std::chrono::steady_clock::now() < deadline) {
        Sleep(kLookAgainMs);
        bytes = printer_.Received();
    }
    Sleep(kSettleMs);
    return printer_.Received();
}

// Returns the termios speed code, to be compared with constants such as B9600, not with a baud
// number. 0 also stands for a line that could not be opened or queried.
unsigned Stack::TerminalSpeed() const {
    const int fd = ::open(printer_.LinkPath().c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) {
        return 0;
    }
    termios tio{};
    const bool ok = ::tcgetattr(fd, &tio) == 0;
    ::close(fd);
    return ok ? static_cast<unsigned>(::cfgetospeed(&tio)) : 0;
}

std::string Stack::NewLog() const {
    const std::string log = qtl::testing::ReadFileText(TheProcess().library.logPath);
    return log.size() > logStart_ ? log.substr(logStart_) : std::string();
}

std::string Hex(const std::string& bytes) {
    std::string out;
    // The bytes must be unsigned: a signed 0xE0 would widen to a negative int and print as
    // FFFFFFE0.
    for (unsigned char byte : bytes) {
        out += qtl::Format(out.empty() ? "%02X" : " %02X", byte);
    }
    return out;
}

// The letters a to z repeat every 26 bytes. As 128 is no multiple of 26, the second 128-byte page
// starts with 'y', not 'a', so swapped or repeated pages show up in a comparison. An existing file
// of the same name is overwritten.
std::u16string MakeFile(const std::string& name, std::size_t size, std::string* bytes) {
    std::string content(size, '\0');
    for (std::size_t i = 0; i < size; ++i) {
        content[i] = static_cast<char>('a' + i % 26);
    }
    const std::string path = ProcessFolder() + "/" + name;
    std::ofstream(path, std::ios::binary) << content;
    if (bytes != nullptr) {
        *bytes = content;
    }
    std::u16string wide(path.begin(), path.end());  // the folder's path is ASCII
    return wide;
}

}  // namespace carrow::e2e
