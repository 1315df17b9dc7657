// The desktop's way to the board: HTTP/1.1 on Boost.Beast, every exchange on one thread of the
// transport's own, each under a deadline for the whole of it (resolve, connect, write, read), so
// a server that is down, slow or silent only ends in a request without an answer.

#include "app/board_client.hpp"

#include <boost/asio/connect.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

#include <chrono>
#include <stdexcept>
#include <thread>

namespace wj {

namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;

// Past this an answer is not the board's: the most a board page or a run's text can be.
constexpr std::uint64_t largest_answer = 2 * 1024 * 1024;

struct board_address {
    std::string host;
    std::string port;
    std::string path; // ends with '/'
};

board_address read_board_url(const std::string& url) {
    constexpr std::string_view scheme = "http://";
    if (url.compare(0, scheme.size(), scheme) != 0) {
        throw std::invalid_argument("--board " + url + ": the board's address starts with http://");
    }
    const std::string rest = url.substr(scheme.size());
    const std::size_t slash = rest.find('/');
    const std::string authority = rest.substr(0, slash);
    board_address a;
    a.path = slash == std::string::npos ? "/" : rest.substr(slash);
    if (a.path.back() != '/') {
        a.path += '/';
    }
    const std::size_t colon = authority.rfind(':');
    a.host = authority.substr(0, colon);
    a.port = colon == std::string::npos ? "80" : authority.substr(colon + 1);
    if (a.host.empty() || a.port.empty() || a.port.size() > 5 ||
        a.port.find_first_not_of("0123456789") != std::string::npos ||
        a.host.find_first_of("@?# ") != std::string::npos || a.path.find_first_of("?# ") != std::string::npos) {
        throw std::invalid_argument("--board " + url + ": wants http://HOST:PORT/ (a host, a port of digits)");
    }
    return a;
}

// One request and its answer, kept alive by the handlers it passes along.
class exchange : public std::enable_shared_from_this<exchange> {
public:
    exchange(asio::io_context& io, const board_address& at, http::request<http::string_body> req,
             std::chrono::milliseconds deadline, board_transport::answered done)
        : resolver_(io), stream_(io), resolve_deadline_(io), at_(at), req_(std::move(req)), deadline_(deadline),
          done_(std::move(done)) {}

    void start() {
        // The stream's own deadline covers connecting, writing and reading; a name that takes
        // long to resolve is given up on after the same time.
        stream_.expires_after(deadline_);
        resolve_deadline_.expires_after(deadline_);
        resolve_deadline_.async_wait([self = shared_from_this()](beast::error_code ec) {
            if (!ec) {
                self->resolver_.cancel();
            }
        });
        resolver_.async_resolve(
            at_.host, at_.port, [self = shared_from_this()](beast::error_code ec, tcp::resolver::results_type found) {
                self->resolve_deadline_.cancel();
                if (ec) {
                    return self->finish({});
                }
                self->stream_.async_connect(found,
                                            [self](beast::error_code e, const tcp::endpoint&) { self->connected(e); });
            });
    }

private:
    void connected(beast::error_code ec) {
        if (ec) {
            return finish({});
        }
        http::async_write(stream_, req_, [self = shared_from_this()](beast::error_code e, std::size_t) {
            if (e) {
                return self->finish({});
            }
            self->parser_.body_limit(largest_answer);
            http::async_read(self->stream_, self->buffer_, self->parser_, [self](beast::error_code re, std::size_t) {
                if (re) {
                    return self->finish({});
                }
                const auto& res = self->parser_.get();
                self->finish({static_cast<int>(res.result_int()), res.body()});
            });
        });
    }
    void finish(board_reply r) {
        beast::error_code ignored;
        stream_.socket().shutdown(tcp::socket::shutdown_both, ignored);
        if (done_) {
            auto done = std::move(done_);
            done_ = nullptr;
            done(std::move(r));
        }
    }

    tcp::resolver resolver_;
    beast::tcp_stream stream_;
    asio::steady_timer resolve_deadline_;
    board_address at_;
    http::request<http::string_body> req_;
    std::chrono::milliseconds deadline_;
    board_transport::answered done_;
    beast::flat_buffer buffer_;
    http::response_parser<http::string_body> parser_;
};

class http_board : public board_transport {
public:
    http_board(board_address at, double deadline_seconds)
        : at_(std::move(at)), deadline_(static_cast<long>(deadline_seconds * 1000.0)), guard_(io_.get_executor()),
          thread_([this] { io_.run(); }) {}
    ~http_board() override {
        // Quitting never waits for a slow board: what is in flight is dropped unanswered.
        guard_.reset();
        io_.stop();
        thread_.join();
    }

    void send(const std::string& method, const std::string& target, const std::string& body, answered done) override {
        http::request<http::string_body> req(http::string_to_verb(method), at_.path + target, 11);
        req.set(http::field::host, at_.host + ":" + at_.port);
        req.set(http::field::user_agent, "walljump");
        req.set(http::field::connection, "close");
        if (!body.empty()) {
            req.set(http::field::content_type, "application/json");
            req.body() = body;
        }
        req.prepare_payload();
        asio::post(io_, [this, req = std::move(req), done = std::move(done)]() mutable {
            std::make_shared<exchange>(io_, at_, std::move(req), deadline_, std::move(done))->start();
        });
    }

private:
    board_address at_;
    std::chrono::milliseconds deadline_;
    asio::io_context io_;
    asio::executor_work_guard<asio::io_context::executor_type> guard_;
    std::thread thread_;
};

} // namespace

std::unique_ptr<board_transport> open_http_board(const std::string& url, double deadline_seconds) {
    return std::make_unique<http_board>(read_board_url(url), deadline_seconds);
}

} // namespace wj
