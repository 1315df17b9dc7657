// Feeds arbitrary bytes to the settings reader: a clean refusal or a result, nothing else.

#include "engine/services/service_config.hpp"

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    try {
        (void)wj::parse_service_config(std::string(reinterpret_cast<const char*>(data), size), "fuzz/settings.json");
    } catch (const std::runtime_error&) {
    }
    return 0;
}
