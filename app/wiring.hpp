#pragma once
// What the session plugs into the world: the store's file, the physics, the services, and the
// trace probes of the game's run state. Each backend supplies its part.

#include "app/options.hpp"
#include "engine/core/kv_store.hpp"
#include "engine/core/world.hpp"
#include "engine/store/sqlite_store.hpp"

#include <memory>
#include <string>

namespace wj {

/// The game's records in `data_dir`, kept past a crash or, in a folder removed as the session ends,
/// for this session only.
std::unique_ptr<kv_backend> open_store_backend(world& w, const std::string& data_dir, store_keeping keeping);
/// How the game's records join a store that another copy of the game may have saved meanwhile.
kv_merge_rules store_merge_rules();
std::unique_ptr<physics_stage> make_physics(world& w);
class service_host;
/// The advert networks, the offerwall and the cloud store, from the settings.
std::unique_ptr<service_host> wire_services(world& w, const options& o, const std::string& data_dir);
/// The trace's probes of the run state, on the trace the world has now: a world without one (a
/// session without --trace) gets none, and no frame pays for them.
void wire_trace_probes(world& w);
class board_transport;
/// The way to the board at `url`: HTTP on the desktop, the page's fetch in the browser.
std::unique_ptr<board_transport> open_board_transport(const std::string& url);

} // namespace wj
