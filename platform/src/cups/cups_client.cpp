/*
 * Lists, finds, pauses and resumes the queues of a CUPS server with IPP requests over one HTTP
 * connection, which the constructor opens and the destructor closes. Without a connection, lookups
 * return no value and changes return Failed, and nothing is sent. Queues and Find request the same
 * attributes and share one parser; Pause and Resume share Control, which turns the IPP status into
 * a RequestResult.
 */
#include "cups_client.h"

#include <cups/ipp.h>

#include <cstring>

namespace qtl::cups {

namespace {

// Connecting and each answer are bounded: the tool must not hang on a
// server that has gone away.
constexpr int kConnectMs = 3000;
// In seconds, as httpSetTimeout takes it, while the connection limit is in milliseconds.
constexpr double kAnswerSeconds = 10.0;

// QueueFrom matches these names, so a new field needs an entry here and a branch there.
const char* const kQueueAttributes[] = {"printer-name", "device-uri", "printer-state",
                                        "printer-is-accepting-jobs", "printer-state-message"};

// The tool never asks for a password: a request that needs one fails and
// the user is told what to do instead.
const char* NoPassword(const char*, http_t*, const char*, const char*, void*) {
    // A null password makes CUPS give up authentication, and the request ends with a status that
    // ResultOf can map to NotAllowed.
    return nullptr;
}

int GiveUpWaiting(http_t*, void*) {
    // Zero tells CUPS to drop the request that timed out; any other value would make it wait
    // again.
    return 0;
}

std::string Text(ipp_attribute_t* attribute) {
    // A missing attribute and one that holds no text both give an empty string.
    const char* text = attribute ? ippGetString(attribute, 0, nullptr) : nullptr;
    return text ? text : "";
}

// The attribute is passed by reference and is left on the first one after this group, where
// QueuesFrom goes on.
Queue QueueFrom(ipp_t* response, ipp_attribute_t*& attribute) {
    // One queue's attributes run up to the next group separator.
    Queue queue;
    for (; attribute && ippGetGroupTag(attribute) == IPP_TAG_PRINTER;
         attribute = ippNextAttribute(response)) {
        const char* name = ippGetName(attribute);
        // A null name must not reach strcmp.
        if (name == nullptr) {
            continue;
        }
        if (std::strcmp(name, "printer-name") == 0) {
            queue.name = Text(attribute);
        } else if (std::strcmp(name, "device-uri") == 0) {
            queue.deviceUri = Text(attribute);
        } else if (std::strcmp(name, "printer-state") == 0) {
            const int state = ippGetInteger(attribute, 0);
            // IPP counts 3 as idle, 4 as processing and 5 as stopped; any value but 4 and 5 is
            // taken as idle.
            queue.state = state == 4   ? QueueState::Processing
                          : state == 5 ? QueueState::Stopped
                                       : QueueState::Idle;
        } else if (std::strcmp(name, "printer-is-accepting-jobs") == 0) {
            queue.accepting = ippGetBoolean(attribute, 0) != 0;
        } else if (std::strcmp(name, "printer-state-message") == 0) {
            queue.stateMessage = Text(attribute);
        }
    }
    return queue;
}

std::vector<Queue> QueuesFrom(ipp_t* response) {
    std::vector<Queue> queues;
    ipp_attribute_t* attribute = ippFirstAttribute(response);
    while (attribute) {
        // Skips the operation attributes and the separators between queues. QueueFrom does not
        // advance on these, so calling it here would loop forever; on a printer attribute it
        // consumes at least one.
        if (ippGetGroupTag(attribute) != IPP_TAG_PRINTER) {
            attribute = ippNextAttribute(response);
            continue;
        }
        Queue queue = QueueFrom(response, attribute);
        // A group without a printer name cannot be addressed later and is dropped.
        if (!queue.name.empty()) {
            queues.push_back(std::move(queue));
        }
    }
    return queues;
}

// The name is percent-encoded: "a b" gives a path ending in /printers/a%20b.
std::string QueueUri(const std::string& name) {
    char uri[HTTP_MAX_URI];
    httpAssembleURIf(HTTP_URI_CODING_ALL, uri, sizeof uri, "ipp", nullptr, "localhost", ippPort(),
                     "/printers/%s", name.c_str());
    return uri;
}

// Success with ignored, substituted or conflicting attributes still counts as Done.
RequestResult ResultOf(ipp_status_t status) {
    switch (status) {
        case IPP_STATUS_OK:
        case IPP_STATUS_OK_IGNORED_OR_SUBSTITUTED:
        case IPP_STATUS_OK_CONFLICTING:
            return RequestResult::Done;
        case IPP_STATUS_ERROR_FORBIDDEN:
        case IPP_STATUS_ERROR_NOT_AUTHENTICATED:
        case IPP_STATUS_ERROR_NOT_AUTHORIZED:
        case IPP_STATUS_ERROR_CUPS_AUTHENTICATION_CANCELED:
            return RequestResult::NotAllowed;
        case IPP_STATUS_ERROR_NOT_FOUND:
            return RequestResult::NoSuchQueue;
        default:
            return RequestResult::Failed;
    }
}

}  // namespace

ServerConnection::ServerConnection(const std::string& server)
    : server_(server.empty() ? cupsServer() : server) {
    // CUPS keeps this callback per thread, not per connection.
    cupsSetPasswordCB2(NoPassword, nullptr);
    http_ = httpConnect2(server_.c_str(), ippPort(), nullptr, AF_UNSPEC, cupsEncryption(), 1,
                         kConnectMs, nullptr);
    if (http_ != nullptr) {
        httpSetTimeout(http_, kAnswerSeconds, GiveUpWaiting, nullptr);
    }
}

ServerConnection::~ServerConnection() {
    if (http_ != nullptr) {
        httpClose(http_);
    }
}

std::optional<std::vector<Queue>> ServerConnection::Queues() {
    if (http_ == nullptr) {
        return std::nullopt;
    }
    ipp_t* request = ippNewRequest(IPP_OP_CUPS_GET_PRINTERS);
    ippAddStrings(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes",
                  static_cast<int>(sizeof kQueueAttributes / sizeof kQueueAttributes[0]), nullptr,
                  kQueueAttributes);
    // cupsDoRequest frees the request itself, whatever the outcome, so only the response is
    // deleted below.
    ipp_t* response = cupsDoRequest(http_, request, "/");
    if (response == nullptr) {
        return std::nullopt;
    }
    // A server without queues answers "not found".
    const ipp_status_t status = ippGetStatusCode(response);
    std::optional<std::vector<Queue>> queues;
    if (ResultOf(status) == RequestResult::Done) {
        queues = QueuesFrom(response);
    } else if (status == IPP_STATUS_ERROR_NOT_FOUND) {
        // An empty list tells the caller that the server answered, while no value means that the
        // question failed.
        queues.emplace();
    }
    ippDelete(response);
    return queues;
}

std::optional<Queue> ServerConnection::Find(const std::string& name) {
    if (http_ == nullptr) {
        return std::nullopt;
    }
    ipp_t* request = ippNewRequest(IPP_OP_GET_PRINTER_ATTRIBUTES);
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr,
                 QueueUri(name).c_str());
    ippAddStrings(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes",
                  static_cast<int>(sizeof kQueueAttributes / sizeof kQueueAttributes[0]), nullptr,
                  kQueueAttributes);
    ipp_t* response = cupsDoRequest(http_, request, "/");
    if (response == nullptr) {
        return std::nullopt;
    }
    std::optional<Queue> queue;
    if (ResultOf(ippGetStatusCode(response)) == RequestResult::Done) {
        std::vector<Queue> queues = QueuesFrom(response);
        // No value covers an unknown queue, a failed request and an answer without a named queue
        // alike; LastError can tell more.
        if (!queues.empty()) {
            queue = std::move(queues.front());
        }
    }
    ippDelete(response);
    return queue;
}

RequestResult ServerConnection::Control(ipp_op_t operation, const std::string& name,
                                        const std::string& reason) {
    if (http_ == nullptr) {
        return RequestResult::Failed;
    }
    ipp_t* request = ippNewRequest(operation);
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr,
                 QueueUri(name).c_str());
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_NAME, "requesting-user-name", nullptr,
                 cupsUser());
    // Resume passes an empty reason, so the attribute is then left out of the request.
    if (!reason.empty()) {
        ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_TEXT, "printer-state-message", nullptr,
                     reason.c_str());
    }
    // Changes go to the administration path, where the server applies its own access rules; the
    // lookups use "/".
    ipp_t* response = cupsDoRequest(http_, request, "/admin/");
    // Without a response, the library's last status is mapped the same way, so a refused login can
    // still come out as NotAllowed. ippDelete accepts the null response.
    const RequestResult result =
        response ? ResultOf(ippGetStatusCode(response)) : ResultOf(cupsLastError());
    ippDelete(response);
    return result;
}

RequestResult ServerConnection::Pause(const std::string& name, const std::string& reason) {
    return Control(IPP_OP_PAUSE_PRINTER, name, reason);
}

RequestResult ServerConnection::Resume(const std::string& name) {
    return Control(IPP_OP_RESUME_PRINTER, name, {});
}

// Reads the state CUPS keeps for its latest request, not a copy held here, so it must be called
// before another request is made. An empty message falls back to the name of the status code.
std::string ServerConnection::LastError() const {
    const char* text = cupsLastErrorString();
    return text && *text ? text : ippErrorString(cupsLastError());
}

}  // namespace qtl::cups
