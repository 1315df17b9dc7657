#pragma once
// The HTTP side of walljump-server, on Boost.Beast over Asio: every connection has an idle
// time-out while it waits for a request's header, a deadline for the whole request once it has
// begun, and a body limit checked against the declared length before the body is read. Requests
// are answered on a pool of threads, so a replay never holds up another connection.

#include "server/api.hpp"

#include <string>

namespace wj::board {

struct listener_settings {
    std::string host = "127.0.0.1";
    unsigned short port = 8080;    // 0: any free port
    double idle_seconds = 5.0;     // waiting for a request's header
    double request_seconds = 15.0; // reading one whole request, once its header came
    int handler_threads = 32;
};

/// Listens and serves until the process is ended. `ready` is called with the port it listens on.
void serve(const listener_settings& at, const api& answers, void (*ready)(unsigned short port));

} // namespace wj::board
