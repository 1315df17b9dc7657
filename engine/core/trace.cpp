#include "engine/core/trace.hpp"

#include "engine/core/world.hpp"

#include <cmath>
#include <cstdlib>

namespace wj {

std::string float_text(float v) {
    if (std::isnan(v)) {
        return "null";
    }
    if (std::isinf(v)) {
        return v > 0 ? "1e999" : "-1e999";
    }
    if (v == 0.0f) {
        return std::signbit(v) ? "-0" : "0";
    }
    char buf[32];
    for (int precision = 1; precision <= 9; ++precision) {
        std::snprintf(buf, sizeof buf, "%.*g", precision, static_cast<double>(v));
        if (std::strtof(buf, nullptr) == v) {
            break;
        }
    }
    return buf;
}

std::string json_quote(std::string_view s) {
    std::string out;
    out.reserve(s.size() + 2);
    out.push_back('"');
    for (char ch : s) {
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
    return out;
}

trace_writer::line::line(trace_writer& w, std::int64_t frame, double time, std::string_view event) : w_(w) {
    text_ = "{\"frame\":" + std::to_string(frame) + ",\"time\":" + float_text(static_cast<float>(time)) +
            ",\"event\":" + json_quote(event);
}

trace_writer::line::~line() {
    text_ += "}\n";
    std::fwrite(text_.data(), 1, text_.size(), w_.out_);
}

trace_writer::line& trace_writer::line::field(std::string_view key, std::string_view value) {
    text_ += ',' + json_quote(key) + ':' + json_quote(value);
    return *this;
}
trace_writer::line& trace_writer::line::field(std::string_view key, std::int64_t value) {
    text_ += ',' + json_quote(key) + ':' + std::to_string(value);
    return *this;
}
trace_writer::line& trace_writer::line::field(std::string_view key, std::uint64_t value) {
    text_ += ',' + json_quote(key) + ':' + std::to_string(value);
    return *this;
}
trace_writer::line& trace_writer::line::field(std::string_view key, float value) {
    text_ += ',' + json_quote(key) + ':' + float_text(value);
    return *this;
}
trace_writer::line& trace_writer::line::field(std::string_view key, bool value) {
    text_ += ',' + json_quote(key) + ':' + (value ? "true" : "false");
    return *this;
}
trace_writer::line& trace_writer::line::null_field(std::string_view key) {
    text_ += ',' + json_quote(key) + ":null";
    return *this;
}

trace_writer::line trace_writer::event(std::string_view name) {
    world* w = world::current_or_null();
    return line(*this, w ? w->frame_number() : 0, w ? w->game_time() : 0.0, name);
}

} // namespace wj
