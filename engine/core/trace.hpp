#pragma once
// The trace writer: one JSON object a line, for replays and tools. What each event holds is the
// README's trace table, the one place its contract is written; the writer only formats what its
// caller gives, frame and time included, and knows nothing of the world.

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

namespace wj {

/// Shortest decimal text that reads back to exactly `v` as a float.
std::string float_text(float v);
/// `s` as a JSON string literal, quotes included.
std::string json_quote(std::string_view s);

class trace_writer {
public:
    /// Writes to `out`; the caller keeps the file open for the writer's life.
    explicit trace_writer(std::FILE* out) : out_(out) {}

    class line {
    public:
        line(trace_writer& w, std::int64_t frame, double time, std::string_view event);
        line(const line&) = delete;
        line& operator=(const line&) = delete;
        ~line();
        line& field(std::string_view key, std::string_view value);
        line& field(std::string_view key, const char* value) { return field(key, std::string_view(value)); }
        line& field(std::string_view key, std::int64_t value);
        line& field(std::string_view key, int value) { return field(key, static_cast<std::int64_t>(value)); }
        line& field(std::string_view key, std::uint64_t value);
        line& field(std::string_view key, float value);
        line& field(std::string_view key, bool value);
        line& null_field(std::string_view key);

    private:
        trace_writer& w_;
        std::string text_;
    };

    /// Starts a line stamped with the frame and game time its caller gives.
    line event(std::int64_t frame, double time, std::string_view name);

    /// 0 while every line has reached the file; else the error (errno) of the first that did not.
    int fault() const { return fault_; }
    /// Hands the lines still buffered to the file; false when they, or any before, did not get
    /// there (a full disk shows here first, as lines wait in the buffer).
    bool flush();

private:
    void note_fault();

    std::FILE* out_;
    int fault_ = 0;
};

} // namespace wj
