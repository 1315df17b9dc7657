#include "app/wiring.hpp"

namespace wj {

std::unique_ptr<kv_backend> open_store_backend(world& w, const std::string& data_dir) {
    (void)w;
    (void)data_dir;
    return std::make_unique<memory_kv_backend>();
}

std::unique_ptr<physics_stage> make_physics(world& w) {
    (void)w;
    return nullptr;
}

void wire_services(world& w, const options& o, const std::string& data_dir) {
    (void)w;
    (void)o;
    (void)data_dir;
}

void wire_trace_probes(world& w) { (void)w; }

} // namespace wj
