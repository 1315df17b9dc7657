#pragma once
// The online board: the best runs of every player, each replayed by the board's server before it
// is ranked. The game reads what the board has said so far each frame and asks for more; the
// answers come in between frames, never inside one, and a board that is absent or out of reach
// never holds the game up.

#include "platform/service_slot.hpp"

#include <cstdint>
#include <string>
#include <vector>

namespace wj {

struct board_row {
    int rank = 0;
    std::string name;
    int score = 0;
};

/// What the board has said so far.
struct board_view {
    /// The board answered with today's daily start: its controls are shown. False while no board
    /// is set up, before its first answer, and when it could not be reached.
    bool shown = false;
    /// The top of the all-time board, highest first.
    std::vector<board_row> top;
    /// The rank of the player's best submitted run; 0 when none was ranked.
    int best_rank = 0;
    /// A submission is on its way.
    bool submitting = false;
    /// One line for the game-over board: the rank the run got, why it was refused, or the link
    /// a share gave.
    std::string answer;
    /// Raised each time anything above changes, so a text is set again only then.
    std::uint64_t changes = 0;
};

class board_service {
public:
    virtual ~board_service() = default;
    virtual const board_view& view() const = 0;
    /// Asks again for the top and the player's best rank (the menu asks when it comes up).
    virtual void refresh() = 0;
    /// The next run starts from today's daily start, so the daily board accepts it.
    virtual void play_daily() = 0;
    /// True when a run has ended since the play scene loaded and can be submitted or shared.
    virtual bool has_ended_run() const = 0;
    /// Submits the run that ended last under the player's name, asking for the name first if
    /// none was chosen yet.
    virtual void submit_ended_run() = 0;
    /// Gives a link that replays the run that ended last.
    virtual void share_ended_run() = 0;
};

namespace detail {
inline constexpr service_slot<board_service> board_slot{"the online board"};
}

/// The installed board, or null when the game has none (nothing of it is shown then).
inline board_service* online_board() {
    return detail::board_slot.find();
}
inline void install_online_board(board_service* board) {
    detail::board_slot.install(board);
}

} // namespace wj
