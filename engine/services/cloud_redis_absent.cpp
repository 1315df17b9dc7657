// The Redis backend in a build without hiredis (the browser's): every call fails with a reason,
// so the game plays on as with a store that is down, and --create-counter says what is wrong.

#include "engine/services/cloud_backends.hpp"

namespace wj {

namespace {

class absent_redis_backend : public cloud_backend {
public:
    cloud_fields read(const std::string&, const secret&) override { fail(); }
    void add(const std::string&, const secret&, const std::map<std::string, std::int64_t>&) override { fail(); }
    void put(const std::string&, const secret&, const std::map<std::string, std::int64_t>&,
             const std::map<std::string, std::int64_t>&) override {
        fail();
    }
    void give_up() override {}
    std::string describe() const override { return "Redis (not in this build)"; }

private:
    [[noreturn]] static void fail() {
        throw cloud_failure("this build has no Redis backend (built without hiredis); set cloud.backend to \"sqlite\"");
    }
};

} // namespace

std::unique_ptr<cloud_backend> make_redis_cloud_backend(const redis_address&) {
    return std::make_unique<absent_redis_backend>();
}

} // namespace wj
