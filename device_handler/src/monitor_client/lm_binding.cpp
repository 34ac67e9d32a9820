// The process-wide binding to the language monitor: the string binding in
// DCE syntax ("ncalrpc:HOST[tvqtllm]") and the binding handle made from it,
// which here is the endpoint's socket path behind the connection pool.
#include <mutex>
#include <optional>
#include <string>

#include "monitor_client/lm_client.h"
#include "monitor_client/lm_connection_pool.h"
#include "qtl/runtime_dir.h"
#include "qtl/text.h"
#include "trace.h"

namespace norvik {

namespace {

constexpr const char* kProtocolSequence = "ncalrpc";
constexpr std::size_t kComputerNameChars = 15;

struct Binding {
    std::mutex mutex;
    bool bound = false;
    std::optional<std::string> stringBinding;
    std::optional<std::string> endpointPath;  // the binding handle
};

Binding& TheBinding() {
    static Binding binding;
    return binding;
}

// Composes "protseq:address[endpoint]" (no object id, no options).
std::string ComposeStringBinding(const char* protocolSequence, const std::string& address,
                                 const char* endpoint) {
    return std::string(protocolSequence) + ":" + address + "[" + endpoint + "]";
}

// Takes a string binding apart and finds the endpoint's socket: local RPC
// only, on this computer, at the runtime folder's socket of that endpoint.
DWORD BindingFromStringBinding(const std::string& text, std::string& socketPath) {
    const auto colon = text.find(':');
    const auto open = text.find('[', colon == std::string::npos ? 0 : colon);
    if (colon == std::string::npos || open == std::string::npos || text.back() != ']' ||
        text.compare(0, colon, kProtocolSequence) != 0) {
        return RPC_S_INVALID_BINDING;
    }
    const std::string endpoint = text.substr(open + 1, text.size() - open - 2);
    if (endpoint.empty() || endpoint.find('/') != std::string::npos || endpoint == "." ||
        endpoint == "..") {
        return RPC_S_INVALID_BINDING;
    }
    socketPath = qtl::RuntimeDir() + "/" + endpoint;
    return ERROR_SUCCESS;
}

}  // namespace

DWORD BindingToLM(PRT* prt) {
    static constexpr const char* kLabel = "BindingToLM";
    if (prt == nullptr) {
        NORVIK_TRACE(1, kTracePlain, kLabel, "Invalid handle hPRT (NULL)");
        return ERROR_INVALID_HANDLE;
    }
    NORVIK_TRACE(3, kTracePlain, kLabel, "Start");

    std::u16string computerName = qtl::ComputerName();
    if (computerName.size() > kComputerNameChars) {
        computerName.resize(kComputerNameChars);
    }

    Binding& binding = TheBinding();
    std::lock_guard lock(binding.mutex);
    if (binding.bound) {
        return ERROR_SUCCESS;
    }

    const std::string stringBinding = ComposeStringBinding(
        kProtocolSequence, qtl::Utf16ToUtf8(computerName), qtl::kMonitorEndpoint);
    binding.stringBinding = stringBinding;

    std::string socketPath;
    const DWORD status = BindingFromStringBinding(stringBinding, socketPath);
    if (status != ERROR_SUCCESS) {
        SetLastError(status);
        NORVIK_TRACE(1, kTraceSystemError, kLabel,
                     "RpcBindingFromStringBinding failed: (0x%x, %u), %.64s", status, status,
                     stringBinding.c_str());
        binding.stringBinding.reset();
        return status;
    }
    binding.endpointPath = socketPath;
    Pool().SetEndpoint(socketPath);
    binding.bound = true;
    NORVIK_TRACE(3, kTracePlain, kLabel, "End (return value: 0x%x, %u)", 0u, 0u);
    return ERROR_SUCCESS;
}

bool IsBound() {
    Binding& binding = TheBinding();
    std::lock_guard lock(binding.mutex);
    return binding.bound;
}

std::string StringBinding() {
    Binding& binding = TheBinding();
    std::lock_guard lock(binding.mutex);
    return binding.bound && binding.stringBinding ? *binding.stringBinding : std::string();
}

void ReleaseBinding() {
    static constexpr const char* kLabel = "PrtClose";
    Binding& binding = TheBinding();
    std::lock_guard lock(binding.mutex);
    // Freeing a string binding that is not there is no failure.
    binding.stringBinding.reset();
    if (!binding.endpointPath) {
        const DWORD status = RPC_S_INVALID_BINDING;
        NORVIK_TRACE(1, kTracePlain, kLabel, "RpcBindingFree failed (0x%x, %u)", status, status);
    } else {
        binding.endpointPath.reset();
        Pool().Clear();
        Pool().SetEndpoint(std::string());
    }
    binding.bound = false;
}

}  // namespace norvik
