#include "app/web_storage.hpp"

#include <emscripten.h>

namespace wj {

namespace {

class browser_synced_backend : public kv_backend {
public:
    explicit browser_synced_backend(std::unique_ptr<kv_backend> inner) : inner_(std::move(inner)) {}

    std::map<std::string, int, std::less<>> load() override { return inner_->load(); }

    void save(const std::map<std::string, int, std::less<>>& all) override {
        inner_->save(all);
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
