// The bounds on what a Redis server may send, byte stream by byte stream: replies the counter
// gets pass whole and cut anywhere; larger ones are refused at their header.

#include "engine/services/redis_reply_bounds.hpp"

#include <gtest/gtest.h>

#include <string>

namespace wj {
namespace {

std::string bulk(std::size_t n) {
    return "$" + std::to_string(n) + "\r\n" + std::string(n, 'v') + "\r\n";
}

TEST(RedisReplyBounds, RepliesTheCounterGetsPassCutAnywhere) {
    const std::string replies = "+OK\r\n+QUEUED\r\n:7\r\n$-1\r\n*0\r\n"
                                "*4\r\n$10\r\nTotalCalls\r\n$3\r\n120\r\n$13\r\nAppFlyerCalls\r\n$1\r\n4\r\n"
                                "*2\r\n:121\r\n*2\r\n:1\r\n-ERR no\r\n" +
                                // Many replies of the most a reply may be: the bound is for each one.
                                bulk(redis_reply_bounds::cloud_store_limits.most_bytes - 9) +
                                bulk(redis_reply_bounds::cloud_store_limits.most_bytes - 9);
    for (std::size_t cut : {std::size_t{1}, std::size_t{2}, std::size_t{7}, std::size_t{4096}, replies.size()}) {
        SCOPED_TRACE(cut);
        redis_reply_bounds bounds;
        for (std::size_t at = 0; at < replies.size(); at += cut) {
            ASSERT_EQ(bounds.take(std::string_view(replies).substr(at, cut)), "");
        }
    }
}

TEST(RedisReplyBounds, ReplyLargerThanACounterNeedsIsRefusedAtItsHeader) {
    const struct {
        std::string bytes;
        const char* said;
    } cases[] = {
        {"*2147483647\r\n", "a list of 2147483647 values"},
        {"$536870912\r\n", "a string of 536870912 bytes"},
        {"$65536\r\n", "a string of 65536 bytes"},
        // Small values adding up within one reply, nested or not.
        {"*2\r\n" + bulk(40000) + bulk(40000), "a string of 40000 bytes"},
        {"*1000\r\n*1000\r\n", "a list of 1000 values"},
        {"+" + std::string(70000, 'x'), "a line longer than the 65536 bytes"},
        {"*-\r\n", "malformed"},
        {"?\r\n", "malformed"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.bytes.substr(0, 20));
        redis_reply_bounds bounds;
        const std::string refused = bounds.take(c.bytes);
        EXPECT_NE(refused.find(c.said), std::string::npos) << refused;
    }
}

} // namespace
} // namespace wj
