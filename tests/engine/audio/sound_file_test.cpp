/*
 * Parses effect definitions from text held in the tests and checks the resulting values and the
 * wording of the errors. Faulty definitions raise `sound_file_error` with a message that starts
 * with file, line and column and goes on to the effect and tone at fault; a file that cannot be
 * read is reported by its path alone.
 */
#include "engine/audio/sound_file.hpp"

#include <gtest/gtest.h>

#include <regex>
#include <string>

namespace wj {
namespace {

// Serves as the file name in the messages; the definitions themselves are passed in as strings.
const std::string path = "assets/sounds/test.json";

// The first tone sets both pitches and its fades; the second leaves out "to", "attack" and
// "release", so the text must be accepted without them.
TEST(SoundFile, ReadsEffectsWithTheirTonesAndDefaults) {
    const auto effects = parse_sound_effects(R"({
        "blip": {"volume": 0.5, "tones": [
            {"wave": "square", "from": 300, "to": 600, "duration": 0.2, "attack": 0.01, "release": 0.1},
            {"wave": "noise", "from": 4000, "start": 0.05, "duration": 0.1, "volume": 0.3}]}
    })",
                                             path);
    ASSERT_EQ(effects.size(), 1u);
    const sound_effect& e = effects[0];
    EXPECT_EQ(e.name, "blip");
    EXPECT_FLOAT_EQ(e.volume, 0.5f);
    ASSERT_EQ(e.tones.size(), 2u);
    EXPECT_EQ(e.tones[0].wave, wave_kind::square);
    EXPECT_FLOAT_EQ(e.tones[0].from_hz, 300.0f);
    EXPECT_FLOAT_EQ(e.tones[0].to_hz, 600.0f);
    EXPECT_FLOAT_EQ(e.tones[0].release, 0.1f);
    EXPECT_EQ(e.tones[1].wave, wave_kind::noise);
    // No "to": the pitch holds.
    EXPECT_FLOAT_EQ(e.tones[1].to_hz, 4000.0f);
    EXPECT_FLOAT_EQ(e.tones[1].start, 0.05f);
    EXPECT_FLOAT_EQ(e.tones[1].volume, 0.3f);
}

TEST(SoundFile, RefusesBadDefinitionsNamingTheFileAndTheEffect) {
    struct row {
        // `text` is the definition to refuse, and `names` is a fragment its message must contain,
        // not the whole message.
        const char* text;
        const char* names;
    };
    // Tones are counted from 1 in the messages, so the fault in the second tone of "ring" is
    // reported as tone 2. In the "level" row each fade fits within the 0.1 s duration on its own,
    // but 0.05 + 0.08 = 0.13 does not. In the last row the value stands on the third line after
    // three spaces, the ten characters of the quoted key, a colon and a space, which makes it
    // column 16 counting from 1.
    const row rows[] = {
        {R"({"a": {"tones": [{"wave": "sine", "from": 440)", "syntax error"},
        {R"({"a": {"volume": 88888888e888888, "tones": []}})", "a number too large to hold"},
        {R"([1, 2])", "an object naming each effect"},
        {R"({"leap": 3})", "effect \"leap\": an effect is an object"},
        {R"({"leap": {"tones": []}})", "effect \"leap\": needs \"tones\""},
        {R"({"leap": {"tones": [{"wave": "sine", "from": 440, "duration": 0.1}], "pitch": 2}})",
         "effect \"leap\": unknown field \"pitch\""},
        {R"({"coin": {"volume": 2, "tones": [{"wave": "sine", "from": 440, "duration": 0.1}]}})",
         "effect \"coin\": \"volume\" is from 0 to 1"},
        {R"({"coin": {"tones": [{"wave": "saw", "from": 440, "duration": 0.1}]}})",
         "effect \"coin\", tone 1: \"wave\" is sine, square, triangle or noise"},
        {R"({"coin": {"tones": [{"from": 440, "duration": 0.1}]}})", "effect \"coin\", tone 1: needs \"wave\""},
        {R"({"ring": {"tones": [{"wave": "sine", "from": 440, "duration": 0.1},
                                 {"wave": "sine", "duration": 0.1}]}})",
         "effect \"ring\", tone 2: needs \"from\""},
        {R"({"ring": {"tones": [{"wave": "sine", "from": "high", "duration": 0.1}]}})",
         "effect \"ring\", tone 1: \"from\" is a number"},
        {R"({"ring": {"tones": [{"wave": "sine", "from": 440, "to": 30000, "duration": 0.1}]}})",
         "effect \"ring\", tone 1: \"to\" is from 20 to 20000"},
        {R"({"death": {"tones": [{"wave": "sine", "from": 440, "duration": 0}]}})",
         "effect \"death\", tone 1: \"duration\" is from"},
        {R"({"death": {"tones": [{"wave": "sine", "from": 440, "duration": 0.1, "attack": -0.01}]}})",
         "effect \"death\", tone 1: \"attack\" is from 0"},
        {R"({"death": {"tones": [{"wave": "sine", "from": 440, "duration": 0.1, "sustain": 1.5}]}})",
         "effect \"death\", tone 1: \"sustain\" is from 0 to 1"},
        {R"({"level": {"tones": [{"wave": "sine", "from": 440, "duration": 0.1, "attack": 0.05, "release": 0.08}]}})",
         "effect \"level\", tone 1: attack, decay and release together are longer than the duration"},
        // The line and column of the value at fault, and a number no float holds refused as read.
        {"{\"rise\": {\"tones\": [\n  {\"wave\": \"sine\", \"from\": 440,\n   \"duration\": 1e300}]}}",
         "test.json:3:16: effect \"rise\", tone 1: \"duration\" is from"},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.text);
        try {
            parse_sound_effects(r.text, path);
            // Reached only when the parser returns without throwing. The failure is not fatal, so
            // the remaining rows are still tried.
            ADD_FAILURE() << "accepted";
        } catch (const sound_file_error& e) {
            const std::string what = e.what();
            // Every row must give a position, including the cut-off text and the oversized number,
            // which fail while the JSON itself is being read.
            EXPECT_TRUE(std::regex_search(what, std::regex("^" + path + ":[0-9]+:[0-9]+: "))) << what;
            EXPECT_NE(what.find(r.names), std::string::npos) << what;
        }
    }
}

TEST(SoundFile, NamesAFileThatCannotBeRead) {
    // The inner catch checks the exact message, then rethrows so that EXPECT_THROW still sees the
    // exception and its type. No line or column is expected, as there was no text to point into.
    EXPECT_THROW(
        {
            try {
                read_sound_effects("/nonexistent/sounds.json");
            } catch (const sound_file_error& e) {
                EXPECT_STREQ(e.what(), "/nonexistent/sounds.json: cannot be read");
                throw;
            }
        },
        sound_file_error);
}

} // namespace
} // namespace wj
