/*
 * Follows a stream of Redis replies and refuses one as soon as a header announces more than the
 * limits allow, before its body has come. take() skips string bodies by count and gathers header
 * lines, header() judges each finished line, and value_done() closes the arrays a value completes.
 * All progress is kept in members, so the bytes may be cut at any point between calls.
 */
#include "engine/services/redis_reply_bounds.hpp"

#include <algorithm>
#include <charconv>
#include <system_error>

namespace wj {

namespace {

bool read_count(std::string_view text, std::int64_t& out) {
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
    // The end check refuses trailing characters such as "12x"; a number too big for 64 bits fails
    // through ec.
    return !text.empty() && ec == std::errc() && end == text.data() + text.size();
}

std::string too_large(const char* what, std::int64_t size, const char* unit, std::size_t most, const char* reader) {
    return "a reply with " + std::string(what) + " of " + std::to_string(size) + " " + unit + ", more than the " +
           std::to_string(most) + " a reply to " + reader + " may hold";
}

} // namespace

std::string redis_reply_bounds::take(std::string_view bytes) {
    std::size_t i = 0;
    while (i < bytes.size()) {
        if (body_left_ > 0) {
            const std::size_t n = std::min<std::size_t>(static_cast<std::size_t>(body_left_), bytes.size() - i);
            body_left_ -= static_cast<std::int64_t>(n);
            i += n;
            if (body_left_ == 0) {
                value_done();
            }
            continue;
        }
        line_ += bytes[i++];
        if (++reply_bytes_ > limits_.most_bytes) {
            return "a reply with a line longer than the " + std::to_string(limits_.most_bytes) + " bytes a reply to " +
                   limits_.reader + " may hold";
        }
        if (line_.size() >= 3 && line_.compare(line_.size() - 2, 2, "\r\n") == 0) {
            const std::string refused = header(std::string_view(line_).substr(0, line_.size() - 2));
            line_.clear();
            if (!refused.empty()) {
                return refused;
            }
        }
    }
    return "";
}

std::string redis_reply_bounds::header(std::string_view line) {
    std::int64_t n = 0;
    switch (line.front()) {
    case '+':
    case '-':
    case ':':
        value_done();
        return "";
    case '$':
        if (!read_count(line.substr(1), n)) {
            return "a malformed reply (a string of no length)";
        }
        if (n < 0) {
            value_done();
            return "";
        }
        // Compared with what is left, since adding a huge n to the total could overflow. take()
        // has already kept reply_bytes_ within most_bytes, so the subtraction cannot wrap: with
        // 65536 allowed and 10 counted, 65526 passes and 65527 is refused.
        if (n > static_cast<std::int64_t>(limits_.most_bytes - reply_bytes_)) {
            return too_large("a string", n, "bytes", limits_.most_bytes, limits_.reader);
        }
        reply_bytes_ += static_cast<std::size_t>(n);
        // The line end after the body is skipped too: "$5" leaves 7 bytes and "$0" leaves 2, so
        // even an empty string reaches value_done() through take().
        body_left_ = n + 2;
        return "";
    case '*':
        if (!read_count(line.substr(1), n)) {
            return "a malformed reply (a list of no length)";
        }
        if (n <= 0) {
            value_done();
            return "";
        }
        if (n > limits_.most_values - reply_values_) {
            return too_large("a list", n, "values", static_cast<std::size_t>(limits_.most_values), limits_.reader);
        }
        reply_values_ += n;
        open_.push_back(n);
        return "";
    default:
        return "a malformed reply (no kind of value starts with that byte)";
    }
}

void redis_reply_bounds::value_done() {
    // A value completes the arrays it ends, each then one value of the array around it.
    while (!open_.empty()) {
        // With "*2" whose second value is a "*1", the innermost string takes the inner count from
        // 1 to 0, then the outer one from 1 to 0. Both are popped and the totals restart for the
        // next reply.
        if (--open_.back() > 0) {
            return;
        }
        open_.pop_back();
    }
    reply_bytes_ = 0;
    reply_values_ = 0;
}

} // namespace wj
