// Feeds arbitrary bytes to the settings reader, as a file given with --settings: a clean
// refusal or a result, nothing else.

#include "engine/services/service_config.hpp"
#include "fuzz/scratch.hpp"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string path = wj::fuzz::write_scratch("settings.json", wj::fuzz::as_text(data, size));
    try {
        (void)wj::load_service_config(path);
    } catch (const wj::settings_error&) {
    }
    return 0;
}
