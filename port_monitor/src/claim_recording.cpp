#include "claim_recording.h"

#include <fcntl.h>
#include <sys/stat.h>

namespace qtl::monitor {

ClaimRecording::ClaimRecording(pid_t client, std::string node, std::string device,
                               const LineSettings& line, UniqueFd file)
    : client_(client),
      node_(std::move(node)),
      device_(std::move(device)),
      file_(std::move(file)),
      writer_(file_.get()) {
    writer_.Comment(script::kNodeKey, node_);
    writer_.Comment(script::kLineKey, FormatLineSettings(line));
    writer_.Comment(script::kEventKey, "recording begins");
}

void ClaimRecording::Read(std::span<const BYTE> bytes,
                          const std::shared_ptr<const PortDevice>& device) {
    if (!bytes.empty()) {
        if (const auto arrived = arrival_.Take()) {
            writer_.Read(bytes, *arrived);
        } else {
            writer_.Read(bytes);
        }
    }
    arrival_.Watch(device);
}

ClaimRecording::~ClaimRecording() {
    writer_.Comment(script::kEventKey, "recording ends");
}

std::string RecordingFileProblem(int fd) {
    if (fd < 0) {
        return "no file came with the request";
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        return "the descriptor is no regular file";
    }
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags < 0 || (flags & O_ACCMODE) == O_RDONLY) {
        return "the file is not open for writing";
    }
    return {};
}

}  // namespace qtl::monitor
