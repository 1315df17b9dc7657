// Feeds arbitrary bytes to the reader of the sprite definitions, then draws every art it
// accepts (at a small resolution, and without the font: text is drawn by the font's own code).

#include "engine/display/art_raster.hpp"
#include "engine/display/art_reader.hpp"
#include "engine/display/view.hpp"
#include "fuzz/scratch.hpp"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string path = wj::fuzz::write_scratch("sprites.json", wj::fuzz::as_text(data, size));
    std::vector<wj::art_definition> arts;
    try {
        arts = wj::read_art_file(path);
    } catch (const wj::display_error&) {
        return 0;
    }
    for (const auto& art : arts) {
        try {
            (void)wj::rasterise(art, 16.0f, nullptr);
        } catch (const wj::display_error&) {
            // An art with text, and no font given.
        }
    }
    return 0;
}
