// The board's bound on Redis's replies against the largest replies it asks for: a run whose text
// fills a whole body, and a full page of the board, pass; past them, the reply is refused.

#include "server/board_store.hpp"
#include "server/submission.hpp"

#include <gtest/gtest.h>

#include <string>

namespace wj {
namespace {

std::string bulk(const std::string& text) {
    return "$" + std::to_string(text.size()) + "\r\n" + text + "\r\n";
}

std::string page_of(int ids) {
    std::string out = "*" + std::to_string(ids) + "\r\n";
    for (int i = 0; i < ids; ++i) {
        out += bulk(std::to_string(1000000000 + i));
    }
    return out;
}

TEST(BoardReplyLimits, TheLargestRepliesTheBoardAsksForPassAndLargerOnesAreRefused) {
    const std::string whole_run = "*4\r\n" + bulk("sixteen_letters_") + bulk("-9223372036854775807") +
                                  bulk(std::string(board::body_limit, 'r')) + bulk("2026-12-31");
    const struct {
        const char* what;
        std::string bytes;
        const char* refused; // "" when it passes
    } cases[] = {
        {"a run whose text fills a body", whole_run, ""},
        {"a page of 100 ids", page_of(100), ""},
        {"a run text past the body limit and its slack",
         "*4\r\n" + bulk("Ann") + bulk("1") + "$" + std::to_string(board::body_limit + 4096) + "\r\n", "more than the"},
        {"a list of 2^31 ids", "*2147483647\r\n", "a list of 2147483647 values"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        redis_reply_bounds bounds(board::board_store::reply_limits);
        const std::string said = bounds.take(c.bytes);
        if (*c.refused == '\0') {
            EXPECT_EQ(said, "");
        } else {
            EXPECT_NE(said.find(c.refused), std::string::npos) << said;
            EXPECT_NE(said.find("a reply to the board may hold"), std::string::npos) << said;
        }
    }
}

} // namespace
} // namespace wj
