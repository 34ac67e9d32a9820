/*
 * Plays a script in place of real printer operations. Each of the three exported operations packs
 * its arguments into a Call and hands it to Run(), which records the call, publishes the script's
 * steps through the two shared variables, waits if the script holds it, and then fills the
 * identifier buffer and returns the result. One state object, guarded by a mutex, links the
 * threads that make the calls with the test that sets the script and reads the record. A test
 * resets it, sets the script, starts the operation and, for a held call, releases it.
 */
#include "fake_carrow.h"

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <fstream>
#include <iterator>
#include <mutex>

#include "qtl/kernel.h"
#include "qtl/text.h"

std::atomic<float> nDownloadProgress{0.0f};
std::atomic<const char16_t*> m_sStaticSTS{nullptr};

namespace fake_carrow {

namespace {

struct State {
    std::mutex mutex;
    std::condition_variable released;
    Script script;
    std::vector<Call> calls;
    int started = 0;
    int returned = 0;
    bool release = false;
};

State& TheState() {
    static State state;
    return state;
}

std::optional<std::string> Text(const char* text) {
    if (text == nullptr) {
        return std::nullopt;
    }
    return std::string(text);
}

// Shared course of the three operations, run on the caller's thread; it returns only when the
// script has been played and any hold is over.
DWORD Run(Call call, char* identifiers) {
    State& state = TheState();
    Script script;
    // Taken before the first step, which may replace the text, so it shows what the program itself
    // had set before calling.
    call.statusAtEntry = qtl::U16View(m_sStaticSTS.load());
    {
        std::lock_guard lock(state.mutex);
        state.calls.push_back(std::move(call));
        ++state.started;
        // The copy lets a test set the script for the next call while this one is still running.
        script = state.script;
    }
    // The steps run without the lock, so a test can read the calls or release them during the
    // pauses.
    for (const Step& step : script.steps) {
        if (step.status != nullptr) {
            m_sStaticSTS.store(step.status);
        }
        nDownloadProgress.store(step.progress);
        if (step.pauseMs > 0) {
            Sleep(step.pauseMs);
        }
    }
    std::unique_lock lock(state.mutex);
    if (script.hold) {
        // The flag is checked before waiting, so a release that came before this point is not
        // lost.
        state.released.wait(lock, [&] { return state.release; });
    }
    // One byte is kept for the closing zero, and longer texts are cut. Without scripted
    // identifiers the buffer stays as the caller passed it.
    if (script.identifiers && identifiers != nullptr) {
        const std::size_t length =
            std::min<std::size_t>(script.identifiers->size(), QTL_VERSION_BUFFER_SIZE - 1);
        std::memcpy(identifiers, script.identifiers->data(), length);
        identifiers[length] = '\0';
    }
    ++state.returned;
    return script.result;
}

}  // namespace

// Needs a moment with no call running: a held one would keep waiting, and its return would count
// towards the next test.
void Reset() {
    State& state = TheState();
    std::lock_guard lock(state.mutex);
    state.script = Script{};
    state.calls.clear();
    state.started = 0;
    state.returned = 0;
    state.release = false;
    nDownloadProgress.store(0.0f);
    m_sStaticSTS.store(nullptr);
}

void SetScript(const Script& script) {
    State& state = TheState();
    std::lock_guard lock(state.mutex);
    state.script = script;
}

std::vector<Call> Calls() {
    State& state = TheState();
    std::lock_guard lock(state.mutex);
    return state.calls;
}

int CallsStarted() {
    State& state = TheState();
    std::lock_guard lock(state.mutex);
    return state.started;
}

int CallsReturned() {
    State& state = TheState();
    std::lock_guard lock(state.mutex);
    return state.returned;
}

void Release() {
    State& state = TheState();
    {
        std::lock_guard lock(state.mutex);
        state.release = true;
    }
    state.released.notify_all();
}

}  // namespace fake_carrow

extern "C" {

DWORD Download(char16_t* printerName, const char16_t* filePath, DLFileType type,
               char* moduleIdentifiers) {
    fake_carrow::Call call;
    call.operation = fake_carrow::Operation::Download;
    call.printer = qtl::U16View(printerName);
    call.file = qtl::U16View(filePath);
    // The file is read now, so a test can check the content even if the file is changed or removed
    // afterwards. A file that cannot be opened gives empty bytes.
    std::ifstream in(qtl::Utf16ToUtf8(call.file), std::ios::binary);
    call.fileBytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    call.type = type;
    return fake_carrow::Run(std::move(call), moduleIdentifiers);
}

DWORD GetQTLVersion(char16_t* printerName, char* moduleIdentifiers) {
    fake_carrow::Call call;
    call.operation = fake_carrow::Operation::Version;
    call.printer = qtl::U16View(printerName);
    return fake_carrow::Run(std::move(call), moduleIdentifiers);
}

DWORD LoadSettings(char16_t* printerName, const char16_t* settingsFileToSend,
                   const char16_t* referenceFile, const char16_t* settingsFileToCreate,
                   DLFileType type, char* moduleIdentifiers, IniHeader header) {
    fake_carrow::Call call;
    call.operation = fake_carrow::Operation::Settings;
    call.printer = qtl::U16View(printerName);
    call.file = qtl::U16View(settingsFileToSend);
    call.reference = qtl::U16View(referenceFile);
    call.settingsToCreate = qtl::U16View(settingsFileToCreate);
    call.type = type;
    // Tests compare these texts by position, so the order is part of the contract.
    call.header = {fake_carrow::Text(header.ModName), fake_carrow::Text(header.BestTxt),
                   fake_carrow::Text(header.ModFile), fake_carrow::Text(header.FntFile),
                   fake_carrow::Text(header.FrmFile), fake_carrow::Text(header.TbfFile),
                   fake_carrow::Text(header.PgaFile), fake_carrow::Text(header.MsrFile),
                   fake_carrow::Text(header.MicFile)};
    return fake_carrow::Run(std::move(call), moduleIdentifiers);
}

int fnQTLCarrow(void) {
    return 42;
}

}  // extern "C"
