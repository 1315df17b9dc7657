#pragma once
// The game's side of the online board: what the menu and the game-over board show, the run the
// player may submit or share, and the daily start. Requests travel through a transport (HTTP
// on a thread of its own on the desktop, the page's fetch in the browser); their answers are
// taken in on the main thread, between frames, by take_answers().

#include "app/run_start.hpp"
#include "game/platform/board.hpp"

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace wj {

class kv_store;
class world;

/// One answer of the board's server: `status` 0 when none came (no connection, the deadline).
struct board_reply {
    int status = 0;
    std::string body;
};

class board_transport {
public:
    using answered = std::function<void(board_reply)>;
    virtual ~board_transport() = default;
    /// Sends one request to the board (`target` a path with its query); `done` runs once with the
    /// answer, on whatever thread the transport answers on. Never blocks the caller.
    virtual void send(const std::string& method, const std::string& target, const std::string& body, answered done) = 0;
    /// On the main thread, between frames: a transport without threads of its own answers here.
    virtual void poll() {}
};

/// The desktop's transport: HTTP to `url` ("http://HOST:PORT" with an optional path), each
/// request on a thread of its own under `deadline_seconds` for the whole exchange. Throws
/// std::invalid_argument naming what is wrong with the URL.
std::unique_ptr<board_transport> open_http_board(const std::string& url, double deadline_seconds = 5.0);
/// The page's transport: fetch() to the page's own origin, answered between animation frames.
std::unique_ptr<board_transport> open_page_board();

/// Stored keys of the board (beside the records): the player's name, four characters to an
/// integer, and the id of the player's best ranked run with its score.
inline constexpr std::array<const char*, 4> board_name_keys = {"boardName0", "boardName1", "boardName2", "boardName3"};
inline constexpr const char* board_best_id_key = "boardBestId";
inline constexpr const char* board_best_score_key = "boardBestScore";

/// What the client needs from where it runs: asking the player for a name (the answer comes
/// back through named()), and handing a link to the player (the clipboard, the share sheet).
struct board_hooks {
    std::function<void()> ask_name;
    std::function<void(const std::string& link)> give_link;
};

class board_client : public board_service {
public:
    /// `page` is the address links start with (e.g. "http://127.0.0.1:8080/"); `rules` gives the
    /// rules version written into the runs it keeps. Asks for today's start at once. Hooks into
    /// `w`'s scene starts: build it before any other run recorder, so a daily start is in place first.
    board_client(world& w, kv_store& store, std::unique_ptr<board_transport> transport, std::string page,
                 std::function<std::string()> rules, board_hooks hooks);
    ~board_client() override;

    /// Where the name is asked and the link handed over: the window or the page sets them.
    void set_hooks(board_hooks hooks) { hooks_ = std::move(hooks); }

    const board_view& view() const override { return view_; }
    void refresh() override;
    void play_daily() override;
    bool has_ended_run() const override { return ended_.has_value(); }
    void submit_ended_run() override;
    void share_ended_run() override;

    /// A press the game receives in the world's next step (the run kept for submitting).
    void press(vec2 at);
    /// The name the player gave (an empty one: the player declined); a pending submission goes.
    void named(const std::string& name);
    /// On the main thread, between frames: takes in the answers that have come.
    void take_answers();
    /// The stored name, "" when none was chosen.
    std::string player_name() const;

private:
    struct inbox;
    void ask(const std::string& method, const std::string& target, const std::string& body,
             std::function<void(const board_reply&)> then);
    void set_answer(std::string line);
    void send_submission();

    world& world_;
    kv_store& store_;
    std::unique_ptr<board_transport> transport_;
    std::string page_;
    board_hooks hooks_;
    board_view view_;
    std::shared_ptr<inbox> inbox_;
    std::optional<std::array<std::uint64_t, 4>> daily_;
    bool daily_next_ = false; // the next play scene starts from the daily start
    bool daily_run_ = false;  // the run under way started from it
    bool submit_waits_for_name_ = false;
    struct ended_run {
        run_record run;
        int score = 0;
        bool daily = false;
        bool submitted = false;
    };
    std::optional<ended_run> ended_;
    std::unique_ptr<run_recorder> recorder_;
};

} // namespace wj
