// walljump-server: the board that takes no client's word. Every submitted run is replayed in a
// worker process, and only a score its replay reaches is ranked.
//   walljump-server --listen HOST:PORT --redis HOST:PORT --web DIR [--rate-limit N]
//                   [--settings FILE] [--workers N] [--assets DIR] [--prefix P]
//                   [--idle-timeout S] [--request-deadline S] [--cpu-limit S]

#include "app/options.hpp"
#include "app/rules_version.hpp"
#include "engine/services/service_config.hpp"
#include "server/api.hpp"
#include "server/http_listener.hpp"
#include "server/replay_pool.hpp"

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <string>
#include <string_view>
#include <thread>
#include <unistd.h>

namespace {

void usage() {
    std::fputs("usage: walljump-server --listen HOST:PORT --redis HOST:PORT --web DIR [--rate-limit N]\n"
               "                       [--settings FILE] [--workers N] [--assets DIR] [--prefix P]\n"
               "                       [--idle-timeout S] [--request-deadline S] [--cpu-limit S]\n",
               stderr);
}

// Splits at the last colon, so "::1:8080" gives host ::1 and port 8080. No colon, nothing before
// it, or a port that read_whole rejects with 65535 as the most gives false and leaves host and
// port as they were.
bool split_endpoint(const std::string& text, std::string& host, int& port) {
    const auto colon = text.rfind(':');
    std::uint64_t p = 0;
    if (colon == std::string::npos || colon == 0 ||
        !wj::read_whole(std::string_view(text).substr(colon + 1), 65535, p)) {
        return false;
    }
    host = text.substr(0, colon);
    port = static_cast<int>(p);
    return true;
}

// The pool starts its workers from this path. posix_spawn does not search PATH, so the link to the
// running file is tried first, and argv[0] stands in if the link cannot be read.
std::string own_program(const char* argv0) {
    std::error_code ec;
    const auto self = std::filesystem::read_symlink("/proc/self/exe", ec);
    return ec ? std::string(argv0) : self.string();
}

void announce(unsigned short port) {
    std::printf("walljump-server: listening on port %u\n", static_cast<unsigned>(port));
    // Standard output into a pipe or a file is fully buffered, and serve does not return while it
    // is serving, so without the flush the line would stay unseen.
    std::fflush(stdout);
}

} // namespace

// Runs as the server, or with --worker as one replay process that the pool talks to over standard
// input and output. Returns 2 for a wrong command line and 1 for an exception.
int main(int argc, char** argv) {
    std::string listen = "127.0.0.1:8080";
    std::string redis = "127.0.0.1:6379";
    std::string web;
    std::string settings_file;
    std::string assets = WJ_ASSETS_DIR;
    std::string prefix = "walljump:board:";
    std::uint64_t rate_limit = 60;
    // hardware_concurrency may return 0, and a pool without workers would leave each replay
    // waiting for ever.
    std::uint64_t workers = std::max(1u, std::thread::hardware_concurrency());
    std::uint64_t cpu_limit = 10;
    bool worker = false;
    double idle_seconds = 5.0;
    double request_seconds = 15.0;
    if (const char* env = std::getenv("WJ_ASSETS"); env && *env) {
        assets = env;
    }
    for (int i = 1; i < argc; ++i) {
        const std::string_view a = argv[i];
        // Null for the last argument. An option that needs a value then fails its own test and
        // falls through to the final else, or is refused in its branch.
        const char* v = i + 1 < argc ? argv[i + 1] : nullptr;
        auto whole = [&](std::uint64_t most, std::uint64_t& out) { return v && wj::read_whole(v, most, out); };
        bool ok = true;
        if (a == "--worker") {
            worker = true;
            // A flag without a value, so the increment at the end of the loop, which steps over a
            // value, must be skipped.
            continue;
        } else if (a == "--listen" && v) {
            listen = v;
        } else if (a == "--redis" && v) {
            redis = v;
        } else if (a == "--web" && v) {
            web = v;
        } else if (a == "--settings" && v) {
            settings_file = v;
        } else if (a == "--assets" && v) {
            assets = v;
        } else if (a == "--prefix" && v && *v) {
            prefix = v;
        } else if (a == "--rate-limit") {
            ok = whole(1000000, rate_limit);
        } else if (a == "--workers") {
            ok = whole(256, workers) && workers >= 1;
        } else if (a == "--idle-timeout" || a == "--request-deadline") {
            char* end = nullptr;
            const double d = v ? std::strtod(v, &end) : 0.0;
            // v is tested first because end stays null without a value. "5s" stops at the s and is
            // refused, and a NaN fails the range comparisons.
            ok = v && *v && *end == '\0' && d >= 0.1 && d <= 600.0;
            (a == "--idle-timeout" ? idle_seconds : request_seconds) = d;
        } else if (a == "--cpu-limit") {
            ok = whole(3600, cpu_limit) && cpu_limit >= 1;
        } else {
            ok = false;
        }
        if (!ok) {
            std::fprintf(stderr, "walljump-server: %s: a wrong or missing value\n", argv[i]);
            usage();
            return 2;
        }
        ++i;
    }
    try {
        // Taken before any endpoint is parsed, as a worker needs just the assets and the CPU
        // limit.
        if (worker) {
            return wj::board::run_worker(assets, static_cast<int>(cpu_limit));
        }
        wj::board::listener_settings at;
        int port = 0;
        if (!split_endpoint(listen, at.host, port)) {
            std::fprintf(stderr, "walljump-server: --listen wants HOST:PORT\n");
            return 2;
        }
        at.port = static_cast<unsigned short>(port);
        at.idle_seconds = idle_seconds;
        at.request_seconds = request_seconds;
        wj::board::api_settings s;
        if (!split_endpoint(redis, s.redis.host, s.redis.port)) {
            std::fprintf(stderr, "walljump-server: --redis wants HOST:PORT\n");
            return 2;
        }
        // The login of the game's cloud store applies to the board's Redis too.
        const wj::service_config cfg = wj::load_service_config_or_defaults(settings_file);
        s.redis.user = cfg.cloud.redis_user;
        s.redis.password = cfg.cloud.redis_password;
        s.redis.prefix = prefix;
        s.web_dir = web;
        // Read from the same directory the workers get, since a worker exits without an answer on
        // a run whose rules differ from its own.
        s.rules = wj::shipped_rules_version(assets);
        s.rate_limit = static_cast<int>(rate_limit);
        // Declared before answers, so the workers are ended after the api that uses them is gone.
        wj::board::replay_pool pool(own_program(argv[0]), assets, static_cast<int>(workers),
                                    static_cast<int>(cpu_limit));
        const wj::board::api answers(s, pool);
        wj::board::serve(at, answers, announce);
        return 0;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "walljump-server: %s\n", e.what());
        return 1;
    }
}
