#pragma once
// A socket on loopback that takes connections and never says a word: a cloud server that has
// stopped answering. For the tests and the benchmarks alike (no test framework here).

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace wj::testing {

/// Listens on 127.0.0.1 and never accepts: the kernel completes each connection, and nothing
/// is ever read or written. port() is 0 when it could not listen.
class loopback_silent_server {
public:
    loopback_silent_server() {
        fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in at{};
        at.sin_family = AF_INET;
        at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof at;
        if (fd_ >= 0 && ::bind(fd_, reinterpret_cast<sockaddr*>(&at), len) == 0 && ::listen(fd_, 64) == 0 &&
            ::getsockname(fd_, reinterpret_cast<sockaddr*>(&at), &len) == 0) {
            port_ = ntohs(at.sin_port);
        }
    }
    ~loopback_silent_server() {
        if (fd_ >= 0) {
            ::close(fd_);
        }
    }
    loopback_silent_server(const loopback_silent_server&) = delete;
    loopback_silent_server& operator=(const loopback_silent_server&) = delete;
    int port() const { return port_; }

private:
    int fd_ = -1;
    int port_ = 0;
};

} // namespace wj::testing
