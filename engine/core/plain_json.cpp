#include "engine/core/plain_json.hpp"

#include <cerrno>
#include <clocale>
#include <cmath>
#include <cstdlib>
#include <string>

namespace wj {

namespace {

using json = nlohmann::json;

// Deeper than any file of ours; past it the full parser, which keeps no call per level, reads.
constexpr int deepest = 64;

// Gives up by returning false at the first thing it does not know; `at` is then of no use.
class plain_reader {
public:
    explicit plain_reader(std::string_view text) : at_(text.data()), end_(text.data() + text.size()) {}

    bool document(json& out) { return value(out, 0) && (skip_space(), at_ == end_); }

private:
    void skip_space() {
        // The four the parser skips.
        while (at_ != end_ && (*at_ == ' ' || *at_ == '\n' || *at_ == '\r' || *at_ == '\t')) {
            ++at_;
        }
    }

    bool value(json& out, int depth) {
        skip_space();
        if (at_ == end_) {
            return false;
        }
        switch (*at_) {
        case '{':
            return depth < deepest && object(out, depth + 1);
        case '[':
            return depth < deepest && array(out, depth + 1);
        case '"': {
            std::string s;
            if (!string(s)) {
                return false;
            }
            out = std::move(s);
            return true;
        }
        case 't':
            return literal("true", json(true), out);
        case 'f':
            return literal("false", json(false), out);
        case 'n':
            return literal("null", json(nullptr), out);
        default:
            return number(out);
        }
    }

    bool literal(std::string_view word, json given, json& out) {
        if (static_cast<std::size_t>(end_ - at_) < word.size() || std::string_view(at_, word.size()) != word) {
            return false;
        }
        at_ += word.size();
        out = std::move(given);
        return true;
    }

    // The members of an object or the items of a list, each read by `one`, up to `close`.
    template <class read_one> bool sequence(char close, read_one one) {
        ++at_;
        skip_space();
        if (at_ != end_ && *at_ == close) {
            ++at_;
            return true;
        }
        for (;;) {
            if (!one()) {
                return false;
            }
            skip_space();
            if (at_ == end_) {
                return false;
            }
            if (*at_ == close) {
                ++at_;
                return true;
            }
            if (*at_ != ',') {
                return false;
            }
            ++at_;
        }
    }

    bool object(json& out, int depth) {
        out = json::object();
        auto& members = out.get_ref<json::object_t&>();
        return sequence('}', [&] {
            skip_space();
            std::string key;
            if (at_ == end_ || *at_ != '"' || !string(key)) {
                return false;
            }
            skip_space();
            if (at_ == end_ || *at_ != ':') {
                return false;
            }
            ++at_;
            json v;
            if (!value(v, depth)) {
                return false;
            }
            // A key given twice keeps its last value, as with the parser.
            members[std::move(key)] = std::move(v);
            return true;
        });
    }

    bool array(json& out, int depth) {
        out = json::array();
        auto& items = out.get_ref<json::array_t&>();
        return sequence(']', [&] {
            json v;
            if (!value(v, depth)) {
                return false;
            }
            items.push_back(std::move(v));
            return true;
        });
    }

    // Within [low, high], and past it.
    bool byte_in(unsigned char low, unsigned char high) {
        if (at_ == end_ || static_cast<unsigned char>(*at_) < low || static_cast<unsigned char>(*at_) > high) {
            return false;
        }
        ++at_;
        return true;
    }

    // One character of two to four bytes, its lead byte at `at`: well-formed UTF-8 as the parser
    // checks it (no overlong form, no surrogate, nothing past U+10FFFF).
    bool multibyte() {
        const auto lead = static_cast<unsigned char>(*at_++);
        if (lead >= 0xc2 && lead <= 0xdf) {
            return byte_in(0x80, 0xbf);
        }
        if (lead == 0xe0) {
            return byte_in(0xa0, 0xbf) && byte_in(0x80, 0xbf);
        }
        if ((lead >= 0xe1 && lead <= 0xec) || lead == 0xee || lead == 0xef) {
            return byte_in(0x80, 0xbf) && byte_in(0x80, 0xbf);
        }
        if (lead == 0xed) {
            return byte_in(0x80, 0x9f) && byte_in(0x80, 0xbf);
        }
        if (lead == 0xf0) {
            return byte_in(0x90, 0xbf) && byte_in(0x80, 0xbf) && byte_in(0x80, 0xbf);
        }
        if (lead >= 0xf1 && lead <= 0xf3) {
            return byte_in(0x80, 0xbf) && byte_in(0x80, 0xbf) && byte_in(0x80, 0xbf);
        }
        if (lead == 0xf4) {
            return byte_in(0x80, 0x8f) && byte_in(0x80, 0xbf) && byte_in(0x80, 0xbf);
        }
        return false;
    }

    // Plain characters, UTF-8 ones and the short escapes; \u is left to the parser, as is a
    // control character, which it refuses.
    bool string(std::string& out) {
        ++at_;
        const char* run = at_;
        for (;;) {
            if (at_ == end_) {
                return false;
            }
            const auto c = static_cast<unsigned char>(*at_);
            if (c == '"') {
                out.append(run, at_);
                ++at_;
                return true;
            }
            if (c < 0x20) {
                return false;
            }
            if (c > 0x7f) {
                if (!multibyte()) {
                    return false;
                }
                continue;
            }
            if (c != '\\') {
                ++at_;
                continue;
            }
            out.append(run, at_);
            if (++at_ == end_) {
                return false;
            }
            switch (*at_) {
            case '"':
            case '\\':
            case '/':
                out += *at_;
                break;
            case 'b':
                out += '\b';
                break;
            case 'f':
                out += '\f';
                break;
            case 'n':
                out += '\n';
                break;
            case 'r':
                out += '\r';
                break;
            case 't':
                out += '\t';
                break;
            default:
                return false;
            }
            run = ++at_;
        }
    }

    bool digit() const { return at_ != end_ && *at_ >= '0' && *at_ <= '9'; }

    bool digits() {
        if (!digit()) {
            return false;
        }
        while (digit()) {
            ++at_;
        }
        return true;
    }

    // JSON's number grammar, then the parser's own conversions on the same characters: a whole
    // number unsigned when it has no sign, signed when it has; a fraction or an exponent a double.
    // What the parser would turn from an integer into a double (out of range), or refuse (a
    // double out of range), it reads itself.
    bool number(json& out) {
        const char* first = at_;
        const bool negative = *at_ == '-';
        if (negative) {
            ++at_;
        }
        if (!digit()) {
            return false;
        }
        if (*at_ == '0') {
            ++at_;
        } else {
            digits();
        }
        bool whole = true;
        if (at_ != end_ && *at_ == '.') {
            ++at_;
            whole = false;
            if (!digits()) {
                return false;
            }
        }
        if (at_ != end_ && (*at_ == 'e' || *at_ == 'E')) {
            ++at_;
            whole = false;
            if (at_ != end_ && (*at_ == '+' || *at_ == '-')) {
                ++at_;
            }
            if (!digits()) {
                return false;
            }
        }
        // The conversions want a terminated string; a number of ours is a few characters long.
        const std::string token(first, at_);
        char* stop = nullptr;
        errno = 0;
        if (whole && !negative) {
            const unsigned long long v = std::strtoull(token.c_str(), &stop, 10);
            if (errno != 0) {
                return false;
            }
            out = static_cast<json::number_unsigned_t>(v);
            return true;
        }
        if (whole) {
            const long long v = std::strtoll(token.c_str(), &stop, 10);
            if (errno != 0) {
                return false;
            }
            out = static_cast<json::number_integer_t>(v);
            return true;
        }
        const double v = std::strtod(token.c_str(), &stop);
        if (!std::isfinite(v)) {
            return false;
        }
        out = static_cast<json::number_float_t>(v);
        return true;
    }

    const char* at_;
    const char* end_;
};

} // namespace

std::optional<nlohmann::json> read_plain_json(std::string_view text) {
    // The conversions read the C library's locale; the parser makes up for a decimal comma, and
    // is left the text should the program ever run under one.
    if (std::localeconv()->decimal_point[0] != '.' || std::localeconv()->decimal_point[1] != '\0') {
        return std::nullopt;
    }
    json root;
    if (!plain_reader(text).document(root)) {
        return std::nullopt;
    }
    return root;
}

} // namespace wj
