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

    /// Takes every byte left but `leave` (whole pages of 4 KiB) with one file.
    void fill(std::uintmax_t leave = 0) const {
        const auto filler = at_ / "filler";
        {
            std::ofstream out(filler, std::ios::binary);
            const std::string block(4096, 'x');
            while (out.write(block.data(), static_cast<std::streamsize>(block.size()))) {
                out.flush();
            }
        }
        std::error_code ec;
        const std::uintmax_t size = std::filesystem::file_size(filler, ec);
        std::filesystem::resize_file(filler, size > leave ? (size - leave) / 4096 * 4096 : 0, ec);
    }

private:
    std::filesystem::path at_;
    bool mounted_ = false;
    std::string why_;
};

} // namespace wj::testing
