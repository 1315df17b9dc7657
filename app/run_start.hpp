#pragma once
// Where a run begins and how it is kept: starting the play from a run file's state, and the
// recorder that turns every run a session plays into a run file.

#include "app/run_file.hpp"

#include <functional>
#include <memory>
#include <string>

namespace wj {

class world;

/// Starts the play in `w` from a run's recorded state: the random generator, the clocks, the
/// starting speed; then loads the play scene at once. The world's store, physics and trace are
/// set beforehand.
void begin_run(world& w, const run_record& r);

/// Watches a world and keeps each run it plays: the state it starts from when the play scene
/// loads, the presses that reach the game, counted in steps from the run's start, and its end.
class run_recorder {
public:
    /// `rules` gives the rules version written into each run, asked as each run starts; `ended`
    /// receives each run as it ends, with its number (1 for the first) and its score.
    run_recorder(world& w, std::function<std::string()> rules,
                 std::function<void(const run_record&, int number, int score)> ended);
    /// A press the game will receive in the world's next step.
    void press(vec2 at);

private:
    struct state;
    std::shared_ptr<state> state_;
};

} // namespace wj
