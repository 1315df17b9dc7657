#pragma once
// JSON files from outside the program (scenes, templates, art and sound definitions): the size is
// checked before a byte is read, and every fault reads "PATH:LINE:COLUMN: reason". A message
// never quotes what the file holds, so that a settings file, which holds secrets, can be read the
// same way.

#include <nlohmann/json.hpp>

#include <cstddef>
#include <stdexcept>
#include <string>
#include <string_view>

namespace wj {

class json_file_error : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

/// The most one definitions, scene or settings file may hold; the game's largest is a few KiB.
constexpr std::size_t json_file_limit = std::size_t{4} << 20;

/// The bytes of a regular file of at most `limit` bytes. A missing file, a directory or a larger
/// file is refused before anything is read. Throws json_file_error "PATH: reason".
std::string read_file_text(const std::string& path, std::size_t limit);

/// A parsed file that can tell where any of its values stands, for faults found after parsing.
class json_document {
public:
    json_document(std::string path, std::string text, nlohmann::json root)
        : path_(std::move(path)), text_(std::move(text)), root_(std::move(root)) {}

    const nlohmann::json& root() const { return root_; }
    const std::string& path() const { return path_; }
    /// "PATH:LINE:COLUMN" of `value`, which must be a part of root(); "PATH" when it is not.
    std::string where(const nlohmann::json& value) const;
    /// Throws json_file_error "PATH:LINE:COLUMN: reason" for `value`.
    [[noreturn]] void fail(const nlohmann::json& value, const std::string& reason) const;

private:
    std::string path_;
    std::string text_;
    nlohmann::json root_;
};

/// Parses `text`, which came from `path`. Throws json_file_error "PATH:LINE:COLUMN: reason".
json_document parse_json_document(const std::string& path, std::string text);
/// Reads and parses the file at `path`, refusing one larger than `limit`.
json_document read_json_document(const std::string& path, std::size_t limit = json_file_limit);

/// True when `j` is a number a float holds (a double beyond the float range would be undefined
/// behaviour to convert).
bool is_float_number(const nlohmann::json& j);

} // namespace wj
