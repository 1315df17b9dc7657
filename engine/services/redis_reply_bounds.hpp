#pragma once
// What a Redis server may send one of our readers (the cloud store, the board's server). The
// reader of the Redis library sets memory aside for an array or a string as soon as it reads its
// header, and gathers a string whole however long it is, so a hostile or broken server could
// make it reserve gigabytes with a few bytes; the bytes of each reply are therefore looked at
// here first, and one larger than that reader's replies ever are is refused before the library
// sees it.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace wj {

struct redis_reply_limits {
    /// The most one reply may hold, headers included.
    std::size_t most_bytes = 0;
    /// The most values (strings, numbers, arrays) one reply may hold.
    std::int64_t most_values = 0;
    /// Who reads the replies, as the refusals name it ("the cloud store").
    const char* reader = "";
};

class redis_reply_bounds {
public:
    /// The cloud store's: a counter record is a few dozen bytes.
    static constexpr redis_reply_limits cloud_store_limits{64 * 1024, 1024, "the cloud store"};

    explicit redis_reply_bounds(redis_reply_limits limits = cloud_store_limits) : limits_(limits) {}

    /// Takes the next bytes from the server, which may end anywhere in a reply; returns why they
    /// are refused ("a string of 536870912 bytes, ..."), or "" when they are not. Once refused,
    /// the connection is done with.
    std::string take(std::string_view bytes);

private:
    std::string header(std::string_view line);
    void value_done();

    redis_reply_limits limits_;
    std::string line_;               // the header line read so far
    std::int64_t body_left_ = 0;     // bytes of a string, and its line end, still to come
    std::vector<std::int64_t> open_; // values still to come in each array not yet complete
    std::size_t reply_bytes_ = 0;
    std::int64_t reply_values_ = 0;
};

} // namespace wj
