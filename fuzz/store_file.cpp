// Feeds arbitrary bytes to the key-value store as the file it finds at start-up. Whatever the
// file holds, opening it must end in records or in an empty store with the file kept aside byte
// for byte; and records it read, once saved, must read back the same.

#include "engine/store/sqlite_store.hpp"
#include "fuzz/scratch.hpp"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>

namespace {

std::string contents(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    wj::fuzz::clear_scratch();
    const std::string_view bytes = wj::fuzz::as_text(data, size);
    const std::string path = wj::fuzz::write_scratch("store.sqlite", bytes);
    wj::kv_loaded first;
    {
        auto backend = wj::open_sqlite_store(path, nullptr);
        first = backend->load();
        // A file set aside keeps what it held, for whoever wants to look at it.
        const auto aside = wj::fuzz::scratch_dir() / "store.sqlite.corrupt-1";
        const bool set_aside = std::filesystem::exists(aside);
        if (set_aside && contents(aside) != bytes) {
            std::abort();
        }
        if (first.access != wj::kv_access::writable) {
            // A store that is not to be written is left exactly as it was found.
            if (!set_aside && contents(path) != bytes) {
                std::abort();
            }
            return 0;
        }
        if (first.values.empty()) {
            first.values["best"] = 1;
        }
        try {
            backend->save(first.values, {});
        } catch (const std::runtime_error&) {
            return 0;
        }
    }
    if (wj::open_sqlite_store(path, nullptr)->load().values != first.values) {
        std::abort();
    }
    return 0;
}
