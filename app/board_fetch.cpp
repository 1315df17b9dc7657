// The page's way to the board: fetch() to the page's own origin. The page keeps the answers as
// they come; the game takes them in between frames (poll), as it takes in the stored records.

#include "app/board_client.hpp"

#include <emscripten.h>
#include <nlohmann/json.hpp>

#include <cstdlib>
#include <map>

namespace wj {

namespace {

EM_JS(void, page_fetch, (int number, const char* method, const char* target, const char* body),
      { Module.wj_board_fetch(number, UTF8ToString(method), UTF8ToString(target), UTF8ToString(body)); });
// The answers that came since the last call, as [[number, status, body], ...], or null.
EM_JS(char*, page_fetch_answers, (), {
    var a = Module.wj_board_answers();
    return a ? stringToNewUTF8(a) : 0;
});

class page_board : public board_transport {
public:
    void send(const std::string& method, const std::string& target, const std::string& body, answered done) override {
        const int number = ++last_;
        in_flight_[number] = std::move(done);
        page_fetch(number, method.c_str(), target.c_str(), body.c_str());
    }

    void poll() override {
        char* raw = page_fetch_answers();
        if (raw == nullptr) {
            return;
        }
        const nlohmann::json answers = nlohmann::json::parse(raw, nullptr, false);
        std::free(raw);
        if (!answers.is_array()) {
            return;
        }
        for (const auto& a : answers) {
            if (!a.is_array() || a.size() != 3 || !a[0].is_number_integer() || !a[1].is_number_integer() ||
                !a[2].is_string()) {
                continue;
            }
            const auto it = in_flight_.find(a[0].get<int>());
            if (it == in_flight_.end()) {
                continue;
            }
            auto done = std::move(it->second);
            in_flight_.erase(it);
            done({a[1].get<int>(), a[2].get<std::string>()});
        }
    }

private:
    int last_ = 0;
    std::map<int, answered> in_flight_;
};

} // namespace

std::unique_ptr<board_transport> open_page_board() {
    return std::make_unique<page_board>();
}

} // namespace wj
