#include "app/web_storage.hpp"

#include <emscripten.h>

namespace wj {

namespace {

class browser_synced_backend : public kv_backend {
public:
    explicit browser_synced_backend(std::unique_ptr<kv_backend> inner) : inner_(std::move(inner)) {}

    kv_loaded load() override { return inner_->load(); }

    void save(const kv_values& changes, const kv_merge_rules& rules) override {
        inner_->save(changes, rules);
        // Only a save that reached the file is worth copying.
        EM_ASM({ Module.wj_sync_storage(); });
    }

private:
    std::unique_ptr<kv_backend> inner_;
};

} // namespace

std::unique_ptr<kv_backend> keep_in_browser_storage(std::unique_ptr<kv_backend> backend) {
    return std::make_unique<browser_synced_backend>(std::move(backend));
}

} // namespace wj
