// Matching a queue's device URI to a device node.
#include <filesystem>

#include "qtl/cups_queues.h"
#include "qtl/text.h"

namespace qtl::cups {

namespace {

// "%20" and friends decoded; a broken escape is kept as it is.
std::string PercentDecoded(std::string_view text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // Both digits must lie inside the text: in "a%20" the '%' is at 1 and 3 < 4, so 2 * 16 + 0
        // = 32 adds a space and i skips the digits. "%2" at the end or "%zz" falls through and is
        // copied character by character.
        if (text[i] == '%' && i + 2 < text.size()) {
            const auto hex = [](char c) -> int {
                if (c >= '0' && c <= '9')
                    return c - '0';
                if (c >= 'a' && c <= 'f')
                    return c - 'a' + 10;
                if (c >= 'A' && c <= 'F')
                    return c - 'A' + 10;
                return -1;
            };
            const int high = hex(text[i + 1]);
            const int low = hex(text[i + 2]);
            if (high >= 0 && low >= 0) {
                out += static_cast<char>(high * 16 + low);
                i += 2;
                continue;
            }
        }
        out += text[i] == '+' ? ' ' : text[i];
    }
    return out;
}

// The value of `key` in the query part ("serial=A1B2&interface=0").
std::string QueryValue(std::string_view query, std::string_view key) {
    while (!query.empty()) {
        // The query is split before anything is decoded, so an escaped "%26" inside a value does
        // not end it. For "serial=A1&interface=0" and the key "interface", the first pass drops
        // "serial=A1&" and the second returns "0".
        const std::size_t end = query.find_first_of("&+");
        const std::string_view pair = query.substr(0, end);
        const std::size_t equals = pair.find('=');
        if (equals != std::string_view::npos && pair.substr(0, equals) == key) {
            return PercentDecoded(pair.substr(equals + 1));
        }
        if (end == std::string_view::npos) {
            break;
        }
        query.remove_prefix(end + 1);
    }
    return {};
}

// The path with its links followed; the path itself when it cannot be.
std::string Resolved(const std::string& path) {
    std::error_code error;
    const std::filesystem::path resolved = std::filesystem::canonical(path, error);
    return error ? path : resolved.string();
}

bool SameText(std::string_view a, std::string_view b) {
    // An empty name matches nothing, so a URI without a make does not match a node whose
    // manufacturer is unknown.
    return !a.empty() && qtl::EqualsIgnoreCase(qtl::Utf8ToUtf16(std::string(a)),
                                               qtl::Utf8ToUtf16(std::string(b)));
}

bool UsbUriNamesNode(std::string_view rest, const NodeIdentity& node) {
    // usb://MAKE/MODEL?serial=SERIAL&interface=N
    const std::size_t question = rest.find('?');
    // The case without '?' needs its own branch: npos + 1 wraps to 0, and the whole text would be
    // taken for the query.
    const std::string_view query =
        question == std::string_view::npos ? std::string_view() : rest.substr(question + 1);
    const std::string_view makeModel = rest.substr(0, question);
    const std::string serial = QueryValue(query, "serial");
    // A serial number in the URI decides alone and is compared exactly. When it differs there is
    // no fall back to make and model, which keeps two printers of the same model apart.
    if (!serial.empty()) {
        return serial == node.usbSerial;
    }
    // Without a serial number the make and model have to do.
    const std::size_t slash = makeModel.find('/');
    if (slash == std::string_view::npos) {
        return false;
    }
    return SameText(PercentDecoded(makeModel.substr(0, slash)), node.usbManufacturer) &&
           SameText(PercentDecoded(makeModel.substr(slash + 1)), node.usbProduct);
}

}  // namespace

std::string_view StateText(QueueState state) {
    switch (state) {
        case QueueState::Idle:
            return "idle";
        case QueueState::Processing:
            return "printing";
        case QueueState::Stopped:
            return "paused";
    }
    return "unknown";
}

std::string UriDevicePath(std::string_view uri) {
    std::string_view rest;
    // A URI with another scheme, such as "ipp:", leaves rest empty and ends in an empty result.
    // substr stops at the end of the text, so a URI shorter than the scheme is no problem.
    for (std::string_view scheme : {"serial:", "parallel:", "file:"}) {
        if (uri.substr(0, scheme.size()) == scheme) {
            rest = uri.substr(scheme.size());
            break;
        }
    }
    // file:///dev/x and serial://dev/x forms: an empty authority.
    if (rest.substr(0, 2) == "//") {
        rest.remove_prefix(2);
        if (rest.empty() || rest.front() != '/') {
            rest = {};
        }
    }
    // Options are cut off before decoding: "serial:/dev/ttyS0?baud=9600" gives "/dev/ttyS0", while
    // an escaped "%3F" stays part of the path.
    rest = rest.substr(0, rest.find_first_of("?#"));
    if (rest.empty() || rest.front() != '/') {
        return {};
    }
    return PercentDecoded(rest);
}

bool UriNamesNode(std::string_view uri, const NodeIdentity& node) {
    if (uri.substr(0, 6) == "usb://") {
        return UsbUriNamesNode(uri.substr(6), node);
    }
    const std::string path = UriDevicePath(uri);
    // Without this test a URI that has no device path would be compared with a node that has none,
    // and the two empty strings would match.
    if (path.empty() || node.path.empty()) {
        return false;
    }
    if (path == node.path) {
        return true;
    }
    for (const std::string& link : node.links) {
        if (path == link) {
            return true;
        }
    }
    // The plain comparisons come first because they need no file system. Here both sides are
    // resolved, so a link matches whichever side uses it, even one missing from node.links.
    return Resolved(path) == Resolved(node.path);
}

std::vector<Queue> QueuesOnNode(const std::vector<Queue>& queues, const NodeIdentity& node) {
    std::vector<Queue> found;
    for (const Queue& queue : queues) {
        if (UriNamesNode(queue.deviceUri, node)) {
            found.push_back(queue);
        }
    }
    return found;
}

}  // namespace qtl::cups
