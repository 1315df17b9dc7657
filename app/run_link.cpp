/*
 * Packs a run_record into a compact byte string spelled in base64url, and turns such text back
 * into a record. The writer appends the fields in one fixed order and the reader takes them in
 * that same order, with no field tags between them, so a change to one side needs the same change
 * to the other and a new version byte. On the reading side the text is decoded whole, then a
 * cursor walks the bytes, and the first fault ends the read with a run_file_error. Finding the run
 * text within a page address is a separate step that decodes nothing.
 */
#include "app/run_link.hpp"

#include "app/options.hpp"
#include "app/recording.hpp"

#include <cmath>
#include <cstring>

namespace wj {

namespace {

constexpr std::uint8_t link_version = 1;
constexpr std::uint8_t has_clock = 1;
constexpr std::uint8_t starts_at_seven = 2;
constexpr std::uint8_t has_name = 4;
constexpr std::size_t longest_rules = 80;

// A character's index here is its six-bit value. sextet() is the inverse, worked out by ranges, so
// the two must change together.
constexpr char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";

// Gives -1 for anything outside the alphabet, '=' included, so padded text is refused.
int sextet(char c) {
    if (c >= 'A' && c <= 'Z') {
        return c - 'A';
    }
    if (c >= 'a' && c <= 'z') {
        return c - 'a' + 26;
    }
    if (c >= '0' && c <= '9') {
        return c - '0' + 52;
    }
    if (c == '-') {
        return 62;
    }
    if (c == '_') {
        return 63;
    }
    return -1;
}

[[noreturn]] void refuse(const std::string& why) {
    throw run_file_error("the link: " + why);
}

// Three bytes make four characters; a tail of one byte makes two and a tail of two makes three.
// The single byte 1 becomes "AQ": its top six bits are 0 ('A'), the other two with four zero bits
// are 16 ('Q').
std::string base64url(const std::string& bytes) {
    std::string out;
    out.reserve((bytes.size() * 4 + 2) / 3);
    std::size_t i = 0;
    for (; i + 3 <= bytes.size(); i += 3) {
        // The cast to uint8_t comes first because char may be signed: a byte from 0x80 up would
        // otherwise spread ones over the higher bits.
        const std::uint32_t v = (std::uint32_t{static_cast<std::uint8_t>(bytes[i])} << 16) |
                                (std::uint32_t{static_cast<std::uint8_t>(bytes[i + 1])} << 8) |
                                static_cast<std::uint8_t>(bytes[i + 2]);
        for (int shift = 18; shift >= 0; shift -= 6) {
            out += alphabet[(v >> shift) & 63];
        }
    }
    const std::size_t rest = bytes.size() - i;
    if (rest > 0) {
        std::uint32_t v = std::uint32_t{static_cast<std::uint8_t>(bytes[i])} << 16;
        if (rest == 2) {
            v |= std::uint32_t{static_cast<std::uint8_t>(bytes[i + 1])} << 8;
        }
        out += alphabet[(v >> 18) & 63];
        out += alphabet[(v >> 12) & 63];
        if (rest == 2) {
            out += alphabet[(v >> 6) & 63];
        }
    }
    return out;
}

std::string from_base64url(std::string_view text) {
    // One character past a multiple of four carries six bits, too few for a byte, so no encoding
    // has that length.
    if (text.size() % 4 == 1) {
        refuse("its length is not one of base64url");
    }
    std::string out;
    out.reserve(text.size() * 3 / 4);
    std::uint32_t bits = 0;
    int held = 0;
    for (char c : text) {
        const int v = sextet(c);
        if (v < 0) {
            refuse("it holds a character outside base64url (A-Z a-z 0-9 - _)");
        }
        // Old bits may run off the top of the 32: only the low `held` bits still count, and there
        // are at most 12 of them before a byte is taken.
        bits = (bits << 6) | static_cast<std::uint32_t>(v);
        held += 6;
        if (held >= 8) {
            held -= 8;
            out += static_cast<char>((bits >> held) & 0xff);
        }
    }
    // The bits left over past the last whole byte are zeros in the one spelling of the bytes.
    if ((bits & ((1u << held) - 1)) != 0) {
        // "AQ" and "AR" would both decode to the byte 1; only "AQ" leaves zeros in the four spare
        // bits.
        refuse("its last character has stray bits");
    }
    return out;
}

// Seven bits to a byte, lowest first, with the top bit set while more follow: 300 becomes 0xAC
// 0x02, and 0 is a single zero byte.
void put_varint(std::string& out, std::uint64_t v) {
    while (v >= 0x80) {
        out += static_cast<char>((v & 0x7f) | 0x80);
        v >>= 7;
    }
    out += static_cast<char>(v);
}

// Writes the value's exact bit pattern, low byte first, so no rounding enters: 1.0f goes out as 00
// 00 80 3F. T may be at most eight bytes wide.
template <class T> void put_bits(std::string& out, T value) {
    std::uint64_t bits = 0;
    std::memcpy(&bits, &value, sizeof value);
    for (std::size_t i = 0; i < sizeof value; ++i) {
        out += static_cast<char>((bits >> (8 * i)) & 0xff);
    }
}

// Keeps a view, so the bytes must outlive the reader. byte() and text() check the end before they
// advance, which keeps at_ from passing the size.
class byte_reader {
public:
    explicit byte_reader(std::string_view bytes) : bytes_(bytes) {}

    std::uint8_t byte(const char* what) {
        if (at_ >= bytes_.size()) {
            refuse(std::string("it ends before ") + what);
        }
        return static_cast<std::uint8_t>(bytes_[at_++]);
    }
    // `most` is inclusive, and is what lets callers narrow the result to size_t or int64_t without
    // loss.
    std::uint64_t varint(std::uint64_t most, const char* what) {
        std::uint64_t v = 0;
        for (int shift = 0;; shift += 7) {
            const std::uint8_t b = byte(what);
            // The tenth byte has room for one bit only. Refusing more than 1 also refuses a
            // continuation bit, so the loop cannot go on past here.
            if (shift == 63 && b > 1) {
                refuse(std::string(what) + " is too large");
            }
            v |= std::uint64_t{b & 0x7fu} << shift;
            if ((b & 0x80) == 0) {
                // A last byte of zero after others is a longer spelling of a shorter number.
                if (b == 0 && shift > 0) {
                    refuse(std::string(what) + " is written longer than it needs");
                }
                break;
            }
        }
        if (v > most) {
            refuse(std::string(what) + " is from 0 to " + std::to_string(most));
        }
        return v;
    }
    template <class T> T bits(const char* what) {
        std::uint64_t raw = 0;
        for (std::size_t i = 0; i < sizeof(T); ++i) {
            raw |= std::uint64_t{byte(what)} << (8 * i);
        }
        T value{};
        std::memcpy(&value, &raw, sizeof value);
        return value;
    }
    std::string_view text(std::size_t length, const char* what) {
        // Subtracting cannot wrap, since at_ is never past the size; at_ + length could overflow
        // for a huge length.
        if (bytes_.size() - at_ < length) {
            refuse(std::string("it ends inside ") + what);
        }
        const std::string_view t = bytes_.substr(at_, length);
        at_ += length;
        return t;
    }
    bool done() const { return at_ == bytes_.size(); }

private:
    std::string_view bytes_;
    std::size_t at_ = 0;
};

float coordinate(byte_reader& in) {
    const float v = in.bits<float>("a press's point");
    // The finite check is needed for NaN, which compares false with everything and would pass the
    // distance test alone.
    if (!std::isfinite(v) || std::fabs(v) > farthest_press) {
        refuse("a press lands from -10000 to 10000 world units");
    }
    return v;
}

} // namespace

std::string run_link_text(const run_record& r) {
    std::string bytes;
    bytes.reserve(64 + r.presses.size() * 10);
    bytes += static_cast<char>(link_version);
    put_varint(bytes, r.rules.size());
    bytes += r.rules;
    for (std::uint64_t w : r.random) {
        put_bits(bytes, w);
    }
    // The speed travels as one flag, so any speed other than 7 reads back as 9.
    const unsigned flags = (r.clock_frame ? has_clock : 0u) |
                           (r.speed == run_speed_at_process_start ? starts_at_seven : 0u) |
                           (r.name.empty() ? 0u : has_name);
    bytes += static_cast<char>(flags);
    if (r.clock_frame) {
        put_varint(bytes, static_cast<std::uint64_t>(*r.clock_frame));
        put_bits(bytes, r.clock_time);
    }
    if (!r.name.empty()) {
        put_varint(bytes, r.name.size());
        bytes += r.name;
    }
    put_varint(bytes, r.presses.size());
    std::int64_t last = 0;
    for (const run_press& p : r.presses) {
        // Steps are stored as gaps and must not decrease: a negative gap would turn into a huge
        // unsigned number. Presses at steps 172, 172 and 300 are written as 172, 0 and 128.
        put_varint(bytes, static_cast<std::uint64_t>(p.step - last));
        last = p.step;
        put_bits(bytes, p.at.x);
        put_bits(bytes, p.at.y);
    }
    return base64url(bytes);
}

run_record read_run_link(std::string_view text) {
    if (text.empty()) {
        refuse("it holds no run");
    }
    if (text.size() > run_link_limit) {
        refuse("it is longer than a run can be");
    }
    const std::string bytes = from_base64url(text);
    byte_reader in(bytes);
    // Checked before all else, because the layout of the bytes that follow depends on it.
    if (in.byte("its version") != link_version) {
        refuse("it is of another version of the game");
    }
    run_record r;
    const auto rules_length = static_cast<std::size_t>(in.varint(longest_rules, "the rules version's length"));
    r.rules = std::string(in.text(rules_length, "the rules version"));
    if (r.rules.empty() || r.rules.find_first_not_of("0123456789abcdef-") != std::string::npos) {
        refuse("the rules version is 1 to 80 digits, lower-case a to f and '-'");
    }
    bool any = false;
    for (std::uint64_t& w : r.random) {
        w = in.bits<std::uint64_t>("the random state");
        any = any || w != 0;
    }
    if (!any) {
        refuse("the random state is never all zeros");
    }
    const std::uint8_t flags = in.byte("its flags");
    // An unknown flag could stand for fields this reader would take for the next ones.
    if ((flags & ~(has_clock | starts_at_seven | has_name)) != 0) {
        refuse("it has flags this game does not know");
    }
    r.speed = (flags & starts_at_seven) != 0 ? run_speed_at_process_start : run_speed_from_button;
    if ((flags & has_clock) != 0) {
        r.clock_frame = static_cast<std::int64_t>(in.varint(longest_run_frames, "the clock's frame"));
        r.clock_time = in.bits<double>("the clock's time");
        // Written as a negated range so that NaN, which fails both comparisons, is refused too.
        if (!(r.clock_time >= 0.0 && r.clock_time <= longest_run_seconds)) {
            refuse("the clock's time is from 0 to 10000000 seconds");
        }
    }
    if ((flags & has_name) != 0) {
        const auto length = static_cast<std::size_t>(in.varint(16, "the name's length"));
        r.name = std::string(in.text(length, "the name"));
        // Also catches a name flag with length 0, which the writer never produces: it leaves the
        // flag out for an empty name.
        if (!valid_player_name(r.name)) {
            refuse("a name is 1 to 16 letters, digits, spaces, '-' or '_', not starting or ending with a space");
        }
    }
    // Steps 0 to 108000 are both allowed, hence the one added: the count may reach 108001.
    const auto count =
        static_cast<std::size_t>(in.varint(static_cast<std::uint64_t>(longest_run_steps) + 1, "the press count"));
    // Each press takes at least nine bytes: a count past what the text holds is refused before
    // anything is reserved for it.
    if (count > bytes.size() / 9) {
        refuse("it ends before its presses do");
    }
    r.presses.reserve(count);
    std::int64_t step = 0;
    for (std::size_t i = 0; i < count; ++i) {
        const auto gap = in.varint(static_cast<std::uint64_t>(longest_run_steps), "a press's step");
        step += static_cast<std::int64_t>(gap);
        // Tested after every gap, so the sum stays small and cannot overflow.
        if (step > longest_run_steps) {
            refuse("a press comes after the longest run, 30 minutes");
        }
        // Two separate statements fix the order of the reads: x comes first in the bytes.
        const float x = coordinate(in);
        const float y = coordinate(in);
        r.presses.push_back({step, {x, y}});
    }
    if (!in.done()) {
        refuse("it goes on after its last press");
    }
    return r;
}

// The result is a view into `address` and lives no longer than it. For "index.html#a=1&run=AQ" the
// first part, "a=1", is dropped with its '&', and "AQ" is returned. The first `run=` wins, and an
// empty one looks the same as none.
std::string_view run_link_in(std::string_view address) {
    const std::size_t hash = address.find('#');
    if (hash == std::string_view::npos) {
        return {};
    }
    std::string_view fragment = address.substr(hash + 1);
    while (!fragment.empty()) {
        const std::size_t amp = fragment.find('&');
        const std::string_view part = fragment.substr(0, amp);
        if (part.substr(0, 4) == "run=") {
            return part.substr(4);
        }
        if (amp == std::string_view::npos) {
            break;
        }
        fragment.remove_prefix(amp + 1);
    }
    return {};
}

} // namespace wj
