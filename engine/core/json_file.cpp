#include "engine/core/json_file.hpp"

#include "engine/core/plain_json.hpp"

#include <cfloat>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <system_error>
#include <variant>
#include <vector>

namespace wj {

namespace {
using json = nlohmann::json;

std::string line_and_column(std::string_view text, std::size_t at) {
    std::size_t line = 1;
    std::size_t column = 1;
    for (std::size_t i = 0; i < at && i < text.size(); ++i) {
        if (text[i] == '\n') {
            ++line;
            column = 1;
        } else {
            ++column;
        }
    }
    return std::to_string(line) + ":" + std::to_string(column);
}

// The parser's report with what it last read cut out: that part quotes the file. What stays is
// the parser's own vocabulary ("syntax error while parsing object key - invalid literal").
std::string reason_of(const json::parse_error& e) {
    const std::string what = e.what();
    const auto colon = what.find(": ");
    std::string reason = colon == std::string::npos ? "not JSON" : what.substr(colon + 2);
    const auto last_read = reason.find("; last read: '");
    if (last_read == std::string::npos) {
        return reason;
    }
    // After the quoted text comes "; expected <token kind>"; keep it only when it is one of the
    // parser's own token names, so nothing of the file can slip through.
    static const char* const token_names[] = {
        "true literal", "false literal", "null literal", "string literal", "number literal",        "'['", "'{'", "']'",
        "'}'",          "':'",           "','",          "end of input",   "'[', '{', or a literal"};
    std::string expected;
    const auto exp = reason.rfind("; expected ");
    if (exp != std::string::npos && exp > last_read) {
        const std::string name = reason.substr(exp + 11);
        for (const char* t : token_names) {
            if (name == t) {
                expected = "; expected " + name;
            }
        }
    }
    return reason.substr(0, last_read) + expected;
}

// One step of the way from the root to a value: an object's key or a list's index.
using step = std::variant<std::string, std::size_t>;

// The way from `root` to the value at `target`'s address, found by walking the tree without
// recursion, each value kept once with the step from its parent, so that neither a deeply
// nested file nor a wide one costs more than one pass.
std::optional<std::vector<step>> way_to(const json& root, const json* target) {
    constexpr std::size_t none = static_cast<std::size_t>(-1);
    struct visit {
        const json* node;
        std::size_t parent;
        step from_parent;
    };
    std::vector<visit> seen{{&root, none, std::size_t{0}}};
    std::vector<std::size_t> todo{0};
    while (!todo.empty()) {
        const std::size_t at = todo.back();
        todo.pop_back();
        const json* node = seen[at].node;
        if (node == target) {
            std::vector<step> way;
            for (std::size_t i = at; seen[i].parent != none; i = seen[i].parent) {
                way.push_back(seen[i].from_parent);
            }
            return std::vector<step>(way.rbegin(), way.rend());
        }
        if (node->is_object()) {
            for (auto it = node->begin(); it != node->end(); ++it) {
                seen.push_back({&*it, at, it.key()});
                todo.push_back(seen.size() - 1);
            }
        } else if (node->is_array()) {
            for (std::size_t i = 0; i < node->size(); ++i) {
                seen.push_back({&(*node)[i], at, i});
                todo.push_back(seen.size() - 1);
            }
        }
    }
    return std::nullopt;
}

// A character iterator that notes how far the parser has read, so an event can be placed.
class noting_iterator {
public:
    using iterator_category = std::forward_iterator_tag;
    using value_type = char;
    using difference_type = std::ptrdiff_t;
    using pointer = const char*;
    using reference = const char&;

    noting_iterator(const char* at, std::size_t* furthest, const char* base)
        : at_(at), furthest_(furthest), base_(base) {}
    reference operator*() const {
        *furthest_ = static_cast<std::size_t>(at_ - base_);
        return *at_;
    }
    noting_iterator& operator++() {
        ++at_;
        return *this;
    }
    noting_iterator operator++(int) {
        noting_iterator before = *this;
        ++at_;
        return before;
    }
    bool operator==(const noting_iterator& o) const { return at_ == o.at_; }
    bool operator!=(const noting_iterator& o) const { return at_ != o.at_; }

private:
    const char* at_;
    std::size_t* furthest_;
    const char* base_;
};

// Walks the text again, keeping the way to each value, and stops at the target's first byte (or
// at the first fault, for faults the parser reports without a place).
class place_finder : public json::json_sax_t {
public:
    place_finder(std::string_view text, const std::size_t& furthest, const std::vector<step>* target)
        : text_(text), furthest_(furthest), target_(target) {}

    std::optional<std::size_t> found;

    bool null() override { return scalar(literal_start()); }
    bool boolean(bool) override { return scalar(literal_start()); }
    bool number_integer(number_integer_t) override { return scalar(number_start()); }
    bool number_unsigned(number_unsigned_t) override { return scalar(number_start()); }
    bool number_float(number_float_t, const string_t&) override { return scalar(number_start()); }
    bool string(string_t&) override { return scalar(string_start()); }
    bool binary(binary_t&) override { return scalar(furthest_); }
    bool start_object(std::size_t) override { return open(false); }
    bool key(string_t& k) override {
        open_.back().key = k;
        return true;
    }
    bool end_object() override { return close(); }
    bool start_array(std::size_t) override { return open(true); }
    bool end_array() override { return close(); }
    bool parse_error(std::size_t position, const std::string&, const nlohmann::detail::exception& e) override {
        // A number out of range is reported once the parser has read past it.
        found = e.id == 406 ? number_start() : (position > 0 ? position - 1 : 0);
        return false;
    }

private:
    struct level {
        bool list;
        std::size_t index = 0;
        std::string key;
    };

    bool here() const {
        if (!target_ || target_->size() != open_.size()) {
            return false;
        }
        for (std::size_t i = 0; i < open_.size(); ++i) {
            const step& s = (*target_)[i];
            const level& l = open_[i];
            if (l.list ? (!std::holds_alternative<std::size_t>(s) || std::get<std::size_t>(s) != l.index)
                       : (!std::holds_alternative<std::string>(s) || std::get<std::string>(s) != l.key)) {
                return false;
            }
        }
        return true;
    }
    void done_one() {
        if (!open_.empty() && open_.back().list) {
            ++open_.back().index;
        }
    }
    bool scalar(std::size_t at) {
        if (here()) {
            found = at;
            return false;
        }
        done_one();
        return true;
    }
    bool open(bool list) {
        if (here()) {
            found = furthest_;
            return false;
        }
        open_.push_back({list, 0, {}});
        return true;
    }
    bool close() {
        open_.pop_back();
        done_one();
        return true;
    }

    // The parser has read a literal's last letter.
    std::size_t literal_start() const {
        std::size_t at = furthest_;
        while (at > 0 && std::isalpha(static_cast<unsigned char>(text_[at - 1]))) {
            --at;
        }
        return at;
    }
    // The parser has read one character past a number (unless the text ended there).
    std::size_t number_start() const {
        auto part = [&](std::size_t i) {
            const char c = text_[i];
            return std::isdigit(static_cast<unsigned char>(c)) || c == '-' || c == '+' || c == '.' || c == 'e' ||
                   c == 'E';
        };
        std::size_t at = furthest_;
        if (at > 0 && !part(at)) {
            --at;
        }
        while (at > 0 && part(at - 1)) {
            --at;
        }
        return at;
    }
    // The parser has read the closing quote; the opening one is the first quote before it that
    // no backslash escapes.
    std::size_t string_start() const {
        std::size_t at = furthest_;
        while (at > 0) {
            --at;
            if (text_[at] == '"') {
                std::size_t slashes = 0;
                while (at > slashes && text_[at - 1 - slashes] == '\\') {
                    ++slashes;
                }
                if (slashes % 2 == 0) {
                    return at;
                }
            }
        }
        return at;
    }

    std::string_view text_;
    const std::size_t& furthest_;
    const std::vector<step>* target_;
    std::vector<level> open_;
};

std::optional<std::size_t> find_place(std::string_view text, const std::vector<step>* target) {
    std::size_t furthest = 0;
    place_finder finder(text, furthest, target);
    const char* base = text.data();
    json::sax_parse(noting_iterator(base, &furthest, base), noting_iterator(base + text.size(), &furthest, base),
                    &finder);
    return finder.found;
}
} // namespace

std::string read_file_text(const std::string& path, std::size_t limit) {
    namespace fs = std::filesystem;
    std::error_code ec;
    const fs::file_status status = fs::status(path, ec);
    if (ec || !fs::exists(status)) {
        throw json_file_error(path + ": cannot be read");
    }
    if (fs::is_directory(status)) {
        throw json_file_error(path + ": is a directory, not a file");
    }
    if (!fs::is_regular_file(status)) {
        throw json_file_error(path + ": is not a regular file");
    }
    const auto size = fs::file_size(path, ec);
    if (ec) {
        throw json_file_error(path + ": cannot be read");
    }
    auto too_large = [&] {
        return json_file_error(path + ": larger than the limit of " + std::to_string(limit) + " bytes");
    };
    if (size > limit) {
        throw too_large();
    }
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        throw json_file_error(path + ": cannot be read");
    }
    // The file may grow after its size was taken: read one byte past the limit to tell.
    std::string text(static_cast<std::size_t>(size) + 1, '\0');
    in.read(text.data(), static_cast<std::streamsize>(text.size()));
    if (in.bad()) {
        throw json_file_error(path + ": cannot be read");
    }
    text.resize(static_cast<std::size_t>(in.gcount()));
    if (text.size() > limit) {
        throw too_large();
    }
    if (text.size() > size) {
        // Grew, but still within the limit: read the rest too.
        std::string more(limit + 1 - text.size(), '\0');
        in.read(more.data(), static_cast<std::streamsize>(more.size()));
        text.append(more.data(), static_cast<std::size_t>(in.gcount()));
        if (text.size() > limit) {
            throw too_large();
        }
    }
    return text;
}

std::string json_document::where(const json& value) const {
    const auto way = way_to(root_, &value);
    if (!way) {
        return path_;
    }
    const auto at = find_place(text_, &*way);
    return at ? path_ + ":" + line_and_column(text_, *at) : path_;
}

void json_document::fail(const json& value, const std::string& reason) const {
    throw json_file_error(where(value) + ": " + reason);
}

json_document parse_json_document(const std::string& path, std::string text) {
    // Most files are plain and read quickly; whatever that reading does not know, the parser
    // reads, so the tree, and every fault's message, are the parser's.
    if (std::optional<json> plain = read_plain_json(text)) {
        return json_document(path, std::move(text), std::move(*plain));
    }
    json root;
    try {
        root = json::parse(text);
    } catch (const json::parse_error& e) {
        throw json_file_error(path + ":" + line_and_column(text, e.byte > 0 ? e.byte - 1 : 0) + ": " + reason_of(e));
    } catch (const json::exception& e) {
        // The parser names no place for these, and its text quotes the file: find the place
        // again, and say what is wrong in our own words.
        const auto at = find_place(text, nullptr);
        const std::string place = at ? path + ":" + line_and_column(text, *at) : path;
        throw json_file_error(place + ": " + (e.id == 406 ? "a number too large to hold" : "cannot be read as JSON"));
    }
    return json_document(path, std::move(text), std::move(root));
}

json_document read_json_document(const std::string& path, std::size_t limit) {
    return parse_json_document(path, read_file_text(path, limit));
}

bool is_float_number(const json& j) {
    if (!j.is_number()) {
        return false;
    }
    const double v = j.get<double>();
    return std::isfinite(v) && std::fabs(v) <= static_cast<double>(FLT_MAX);
}

} // namespace wj
