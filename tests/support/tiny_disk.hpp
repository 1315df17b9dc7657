#pragma once
// A file system of a few kilobytes of its own (tmpfs), to fill up: a full disk without filling
// the machine's. Mounting needs root; without it, ready() is false and the test says why it skips.

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/mount.h>
#include <unistd.h>

namespace wj::testing {

class tiny_disk {
public:
    tiny_disk(const std::filesystem::path& at, int kilobytes) : at_(at) {
        std::filesystem::create_directories(at_);
        const std::string size = "size=" + std::to_string(kilobytes) + "k";
        if (::mount("tmpfs", at_.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, size.c_str()) == 0) {
            mounted_ = true;
        } else {
            why_ = std::string("cannot mount a small tmpfs here: ") + std::strerror(errno);
        }
    }
    ~tiny_disk() {
        if (mounted_) {
            ::umount2(at_.c_str(), MNT_DETACH);
        }
    }
    tiny_disk(const tiny_disk&) = delete;
    tiny_disk& operator=(const tiny_disk&) = delete;

    bool ready() const { return mounted_; }
    const std::string& why_not() const { return why_; }
    const std::filesystem::path& path() const { return at_; }

    /// Takes every byte left with one file.
    void fill() const {
        std::ofstream filler(at_ / "filler", std::ios::binary);
        const std::string block(4096, 'x');
        while (filler.write(block.data(), static_cast<std::streamsize>(block.size()))) {
            filler.flush();
        }
    }

private:
    std::filesystem::path at_;
    bool mounted_ = false;
    std::string why_;
};

} // namespace wj::testing
