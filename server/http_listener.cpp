/*
 * Accepts connections and takes each through a cycle of header, body, answer and next header,
 * until an error, a refusal or a request without keep-alive ends it. The network callbacks of a
 * connection run on its strand; the answer is worked out on a separate thread pool and posted back
 * to the strand for sending. Each pending callback holds a shared pointer to its connection, which
 * is what keeps the connection alive. The settings, the api and the pool are held by reference and
 * must outlive the connections.
 */
#include "server/http_listener.hpp"

#include "server/submission.hpp"

#include <boost/asio.hpp>
#include <boost/beast.hpp>

#include <array>
#include <chrono>
#include <cstdio>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

namespace wj::board {

namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;

std::chrono::milliseconds ms(double seconds) {
    return std::chrono::milliseconds(static_cast<long long>(seconds * 1000.0));
}

class connection : public std::enable_shared_from_this<connection> {
public:
    connection(tcp::socket socket, const listener_settings& at, const api& answers, asio::thread_pool& handlers)
        : stream_(std::move(socket)), at_(at), answers_(answers), handlers_(handlers) {}

    void start() { read_header(); }

private:
    // The parser is made anew for each request, since a Beast parser handles one message, while
    // buffer_ is kept: it may already hold the first bytes of the next request.
    void read_header() {
        parser_.emplace();
        parser_->header_limit(16 * 1024);
        parser_->body_limit(body_limit);
        stream_.expires_after(ms(at_.idle_seconds));
        http::async_read_header(
            stream_, buffer_, *parser_,
            [self = shared_from_this()](beast::error_code ec, std::size_t) { self->on_header(ec); });
    }

    void on_header(beast::error_code ec) {
        if (ec == http::error::body_limit) {
            return refuse_too_large();
        }
        if (ec) {
            return close();
        }
        // A declared length over the limit is refused before a byte of the body is read.
        if (const auto length = parser_->content_length(); length && *length > body_limit) {
            return refuse_too_large();
        }
        // Replaces the idle deadline. A chunked body declares no length, so there the parser's own
        // body limit stops it and on_request gets the error.
        stream_.expires_after(ms(at_.request_seconds));
        http::async_read(stream_, buffer_, *parser_,
                         [self = shared_from_this()](beast::error_code e, std::size_t) { self->on_request(e); });
    }

    void on_request(beast::error_code ec) {
        if (ec == http::error::body_limit) {
            return refuse_too_large();
        }
        if (ec) {
            return close();
        }
        // No deadline while the answer is worked out (a replay has limits of its own).
        stream_.expires_never();
        // Copies what the handler needs out of the parser, so the pool thread works on its own
        // request object and leaves the stream and the parser alone.
        auto req = std::make_shared<api_request>();
        const auto& m = parser_->get();
        req->method = std::string(m.method_string());
        req->target = std::string(m.target());
        req->body = m.body();
        beast::error_code peer_ec;
        const auto peer = stream_.socket().remote_endpoint(peer_ec);
        req->address = peer_ec ? "unknown" : peer.address().to_string();
        keep_alive_ = m.keep_alive();
        asio::post(handlers_, [self = shared_from_this(), req] {
            api_response answer = self->answers_.handle(*req);
            // The stream may not be used from several threads at once, so sending goes back to its
            // strand.
            asio::post(self->stream_.get_executor(), [self, answer = std::move(answer)]() mutable {
                self->write(std::move(answer), self->keep_alive_);
            });
        });
    }

    // The size in the text is a literal, so it has to change together with body_limit. Keep-alive
    // is off because the unread body would be taken for the next request.
    void refuse_too_large() {
        api_response answer{413, "application/json", R"({"error":"the body is over 1 MiB"})"};
        too_large_ = true;
        write(std::move(answer), false);
    }

    // After a refusal sent before the body was read, the rest of the body is read and thrown
    // away for a moment before closing: closing with it unread would reset the connection, and
    // the client might lose the answer.
    void drain() {
        beast::error_code ec;
        stream_.socket().shutdown(tcp::socket::shutdown_send, ec);
        // Set once here and not in drain_more, so a client that keeps sending cannot extend it:
        // with request_seconds at 15 it is 2 s in all, with 0.5 it is 0.5 s.
        stream_.expires_after(ms(std::min(at_.request_seconds, 2.0)));
        drain_more();
    }
    void drain_more() {
        stream_.async_read_some(asio::buffer(scratch_), [self = shared_from_this()](beast::error_code e, std::size_t) {
            if (e) {
                return self->stream_.close();
            }
            self->drain_more();
        });
    }

    void write(api_response answer, bool keep_alive) {
        // Shared with the callback, because async_write takes the message by reference and needs
        // it until the write is done.
        auto res = std::make_shared<http::response<http::string_body>>(static_cast<http::status>(answer.status), 11);
        res->set(http::field::server, "walljump-server");
        res->set(http::field::content_type, answer.content_type);
        res->set(http::field::cache_control, "no-store");
        res->keep_alive(keep_alive);
        res->body() = std::move(answer.body);
        res->prepare_payload();
        stream_.expires_after(ms(at_.request_seconds));
        http::async_write(stream_, *res,
                          [self = shared_from_this(), res, keep_alive](beast::error_code ec, std::size_t) {
                              // Tested before keep-alive, since a refusal is sent with keep_alive
                              // false and would otherwise be closed at once.
                              if (!ec && self->too_large_) {
                                  return self->drain();
                              }
                              if (ec || !keep_alive) {
                                  return self->close();
                              }
                              self->read_header();
                          });
    }

    void close() {
        beast::error_code ec;
        stream_.socket().shutdown(tcp::socket::shutdown_both, ec);
        stream_.close();
    }

    beast::tcp_stream stream_;
    beast::flat_buffer buffer_;
    std::optional<http::request_parser<http::string_body>> parser_;
    const listener_settings& at_;
    const api& answers_;
    asio::thread_pool& handlers_;
    bool keep_alive_ = false;
    bool too_large_ = false;
    std::array<char, 16384> scratch_{};
};

void accept(tcp::acceptor& acceptor, const listener_settings& at, const api& answers, asio::thread_pool& handlers) {
    // Gives each accepted socket a strand of its own, because serve runs the io_context on two
    // threads: one it starts and the caller's.
    acceptor.async_accept(asio::make_strand(acceptor.get_executor()),
                          [&acceptor, &at, &answers, &handlers](beast::error_code ec, tcp::socket socket) {
                              if (!ec) {
                                  std::make_shared<connection>(std::move(socket), at, answers, handlers)->start();
                              }
                              accept(acceptor, at, answers, handlers);
                          });
}

} // namespace

void serve(const listener_settings& at, const api& answers, void (*ready)(unsigned short port)) {
    asio::io_context io;
    asio::thread_pool handlers(static_cast<std::size_t>(at.handler_threads));
    // Binds and listens here and throws on failure. make_address takes a numeric address, so a
    // host name such as localhost throws as well.
    tcp::acceptor acceptor(io, tcp::endpoint(asio::ip::make_address(at.host), at.port));
    accept(acceptor, at, answers, handlers);
    // The acceptor is asked for the port, as at.port may be 0. Clients that connect before io.run
    // wait in the listen queue.
    ready(acceptor.local_endpoint().port());
    std::vector<std::thread> threads;
    for (int i = 0; i < 1; ++i) {
        threads.emplace_back([&io] { io.run(); });
    }
    io.run();
    for (auto& t : threads) {
        t.join();
    }
}

} // namespace wj::board
