/*
 * Builds each trace line in memory as JSON text and hands it to a C file stream in one write when
 * the line object is destroyed. event() opens the line with its stamp, chained field() calls
 * append members to the same string, and the destructor closes the object. Numbers and strings
 * pass through shared append helpers, which float_text() and json_quote() also expose on their
 * own. Failed writes don't throw: the writer keeps the first error, and flush() reports it.
 */
#include "engine/core/trace.hpp"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdlib>

namespace wj {

namespace {

// Appends the shortest "%.*g" text that reads back to exactly `v`, for a finite non-zero `v`.
void append_finite(std::string& out, float v) {
    char buf[32];
#if defined(__cpp_lib_to_chars) && __cpp_lib_to_chars >= 201611L
    // No fewer digits than the shortest round trip can do; the first precision from there whose
    // "%g" form reads back is the text (the shortest form itself may be written another way).
    const auto shortest = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific);
    // Counts mantissa digits only, stopping at the exponent: 1234.5 is written 1.2345e+03, which
    // gives 5, and precision 5 in general form then yields 1234.5.
    int digits = 0;
    for (const char* c = buf; c != shortest.ptr && *c != 'e'; ++c) {
        digits += (*c >= '0' && *c <= '9') ? 1 : 0;
    }
    for (int precision = std::max(digits, 1); precision <= 9; ++precision) {
        const auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::general, precision);
        float back = 0.0f;
        std::from_chars(buf, r.ptr, back);
        // Nine significant digits identify any 32-bit float, so the last precision is accepted
        // without relying on the comparison.
        if (back == v || precision == 9) {
            out.append(buf, r.ptr);
            return;
        }
    }
#else
    for (int precision = 1; precision <= 9; ++precision) {
        std::snprintf(buf, sizeof buf, "%.*g", precision, static_cast<double>(v));
        if (std::strtof(buf, nullptr) == v) {
            break;
        }
    }
    out += buf;
#endif
}

void append_float(std::string& out, float v) {
    if (std::isnan(v)) {
        out += "null";
    } else if (std::isinf(v)) {
        // JSON has no infinity; 1e999 is valid number syntax beyond the range of a double, so the
        // sign and the overflow both stay visible.
        out += v > 0 ? "1e999" : "-1e999";
    } else if (v == 0.0f) {
        // Negative zero compares equal to zero, so only signbit can keep its sign.
        out += std::signbit(v) ? "-0" : "0";
    } else {
        append_finite(out, v);
    }
}

void append_quoted(std::string& out, std::string_view s) {
    out.push_back('"');
    for (char ch : s) {
        // Where char is signed, UTF-8 bytes from 0x80 up would be negative and fall under the 0x20
        // test below; as unsigned they are copied unchanged.
        const auto c = static_cast<unsigned char>(ch);
        switch (c) {
        case '"':
            out += "\\\"";
            break;
        case '\\':
            out += "\\\\";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\t':
            out += "\\t";
            break;
        default:
            if (c < 0x20) {
                char buf[8];
                std::snprintf(buf, sizeof buf, "\\u%04x", c);
                out += buf;
            } else {
                out.push_back(ch);
            }
        }
    }
    out.push_back('"');
}

template <typename T> void append_integer(std::string& out, T value) {
    // The longest 64-bit values take 20 characters, sign included. to_chars writes no terminator,
    // hence the append up to r.ptr.
    char buf[24];
    const auto r = std::to_chars(buf, buf + sizeof buf, value);
    out.append(buf, r.ptr);
}

void append_key(std::string& out, std::string_view key) {
    // The comma needs no first-member check, because the line's constructor has already written
    // frame, time and event.
    out.push_back(',');
    append_quoted(out, key);
    out.push_back(':');
}

} // namespace

std::string float_text(float v) {
    std::string out;
    append_float(out, v);
    return out;
}

std::string json_quote(std::string_view s) {
    std::string out;
    out.reserve(s.size() + 2);
    append_quoted(out, s);
    return out;
}

trace_writer::line::line(trace_writer& w, std::int64_t frame, double time, std::string_view event) : w_(w) {
    text_.reserve(160);
    text_ += "{\"frame\":";
    append_integer(text_, frame);
    text_ += ",\"time\":";
    // Narrowed to float so that the shortest text applies: 0.1 is written as 0.1, but a long
    // running time keeps only float precision.
    append_float(text_, static_cast<float>(time));
    text_ += ",\"event\":";
    append_quoted(text_, event);
}

trace_writer::line::~line() {
    // The whole line goes out in one call, so lines appear in the order they are destroyed, not
    // the order they were started.
    text_ += "}\n";
    if (std::fwrite(text_.data(), 1, text_.size(), w_.out_) != text_.size()) {
        w_.note_fault();
    }
}

trace_writer::line& trace_writer::line::field(std::string_view key, std::string_view value) {
    append_key(text_, key);
    append_quoted(text_, value);
    return *this;
}
trace_writer::line& trace_writer::line::field(std::string_view key, std::int64_t value) {
    append_key(text_, key);
    append_integer(text_, value);
    return *this;
}
trace_writer::line& trace_writer::line::field(std::string_view key, std::uint64_t value) {
    append_key(text_, key);
    append_integer(text_, value);
    return *this;
}
trace_writer::line& trace_writer::line::field(std::string_view key, float value) {
    append_key(text_, key);
    append_float(text_, value);
    return *this;
}
trace_writer::line& trace_writer::line::field(std::string_view key, bool value) {
    append_key(text_, key);
    text_ += value ? "true" : "false";
    return *this;
}
trace_writer::line& trace_writer::line::null_field(std::string_view key) {
    append_key(text_, key);
    text_ += "null";
    return *this;
}

void trace_writer::note_fault() {
    if (fault_ == 0) {
        // EIO stands in when errno is 0, since a stored 0 would read as no fault.
        fault_ = errno != 0 ? errno : EIO;
    }
}

bool trace_writer::flush() {
    if (std::fflush(out_) != 0) {
        note_fault();
    }
    return fault_ == 0;
}

trace_writer::line trace_writer::event(std::int64_t frame, double time, std::string_view name) {
    // The line can't be copied; it is constructed directly in the caller's object, so its
    // destructor writes it exactly once.
    return line(*this, frame, time, name);
}

} // namespace wj
