// A small tmpfs of its own for tests of a full disk: mounted on a fresh
// folder (needs root, else Mounted() is false and the test skips), filled to
// the last byte by Fill(), unmounted when the object goes.
#pragma once

#include <fcntl.h>
#include <stdlib.h>
#include <sys/mount.h>
#include <unistd.h>

#include <string>
#include <vector>

namespace qtl::testing {

class SmallDisk {
  public:
    explicit SmallDisk(std::size_t kib = 64) {
        char folder[] = "/tmp/qtl-small-disk-XXXXXX";
        if (::geteuid() != 0 || ::mkdtemp(folder) == nullptr) {
            return;
        }
        path_ = folder;
        const std::string options = "size=" + std::to_string(kib) + "k,mode=0755";
        mounted_ = ::mount("tmpfs", folder, "tmpfs", 0, options.c_str()) == 0;
    }
    ~SmallDisk() {
        if (mounted_) {
            ::umount2(path_.c_str(), MNT_DETACH);
        }
        if (!path_.empty()) {
            ::rmdir(path_.c_str());
        }
    }
    SmallDisk(const SmallDisk&) = delete;
    SmallDisk& operator=(const SmallDisk&) = delete;

    bool Mounted() const { return mounted_; }
    const std::string& Path() const { return path_; }

    // Writes a filler file until the disk has no byte left.
    void Fill() const {
        const int fd = ::open((path_ + "/filler").c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
        const std::vector<char> block(4096, 'f');
        for (std::size_t size = block.size(); fd >= 0 && size > 0;) {
            if (::write(fd, block.data(), size) <= 0) {
                size /= 2;  // the last blocks go in smaller pieces
            }
        }
        if (fd >= 0) {
            ::close(fd);
        }
    }

  private:
    std::string path_;
    bool mounted_ = false;
};

}  // namespace qtl::testing
