// The page's way to the board: fetch() to the page's own origin. The browser answers on its
// one thread, between animation frames; the answer is handed back through wj_board_answer.

#include "app/board_client.hpp"

#include <emscripten.h>

#include <map>

namespace wj {

namespace {

// Requests in flight, by number (the page has one board at a time).
std::map<int, board_transport::answered>& in_flight() {
    static std::map<int, board_transport::answered> requests;
    return requests;
}

EM_JS(void, page_fetch, (int number, const char* method, const char* target, const char* body),
      { Module.wj_board_fetch(number, UTF8ToString(method), UTF8ToString(target), UTF8ToString(body)); });

class page_board : public board_transport {
public:
    ~page_board() override { in_flight().clear(); }
    void send(const std::string& method, const std::string& target, const std::string& body, answered done) override {
        static int next = 0;
        const int number = ++next;
        in_flight()[number] = std::move(done);
        page_fetch(number, method.c_str(), target.c_str(), body.c_str());
    }
};

} // namespace

std::unique_ptr<board_transport> open_page_board() {
    return std::make_unique<page_board>();
}

} // namespace wj

/// The answer to request `number`: its status (0 for none) and body.
extern "C" EMSCRIPTEN_KEEPALIVE void wj_board_answer(int number, int status, const char* body) {
    auto& requests = wj::in_flight();
    const auto it = requests.find(number);
    if (it == requests.end()) {
        return;
    }
    auto done = std::move(it->second);
    requests.erase(it);
    done({status, body ? body : ""});
}
