// Run files: read back to what was written, every fault named with its file and line, and the
// names a player may choose.

#include "app/run_file.hpp"

#include <gtest/gtest.h>

#include <string>

namespace wj {
namespace {

const std::string head = "walljump-run 1\nrules 1-00ff\nstep 1/60\nrandom 0000000000000001 0000000000000002 "
                         "0000000000000003 0000000000000004\nspeed 9\n";

TEST(RunFile, ReadsBackToTheRunItWasWrittenFrom) {
    run_record r;
    r.rules = "1-5f0c3a";
    r.random = {0x9e3779b97f4a7c15ULL, 1, 0, 0xffffffffffffffffULL};
    r.clock_frame = 5995;
    r.clock_time = 99.916671877726912;
    r.name = "Ann  Lee-2_";
    // Two presses share step 0, which the format allows, and the last one lies right at the 10000
    // edge. 1e-7 is there to catch a printer that uses too few decimals.
    r.presses = {{0, {-4.45f, -5.23f}}, {0, {0.1f, 1e-7f}}, {172, {10000.0f, -9999.5f}}};
    const run_record back = parse_run_file("r.txt", run_file_text(r));
    // Comparing the two texts covers every field the format writes. It would miss a digit lost in
    // the first writing, as both texts would then agree, so the clock and the small press are also
    // compared as numbers.
    EXPECT_EQ(run_file_text(back), run_file_text(r));
    EXPECT_EQ(back.clock_time, r.clock_time);
    EXPECT_EQ(back.presses[1].at.y, 1e-7f);
    // The same start and presses under another name are the same run.
    EXPECT_EQ(back.name, "Ann  Lee-2_");
    run_record renamed = back;
    renamed.name = "Bo";
    EXPECT_EQ(run_identity_text(renamed), run_identity_text(r));
    EXPECT_EQ(run_identity_text(r).find("name"), std::string::npos);
}

TEST(RunFile, EachFaultIsRefusedNamingTheFileAndTheLine) {
    struct row {
        std::string text;
        const char* says;
    };
    const row rows[] = {
        {"walljump-recording 1\n", "r.txt:1: "},
        {"walljump-run 2\n", "r.txt:1: "},
        {head + "press 10 0\n", "r.txt:6: "},
        {head + "press 10 0 0 0\n", "r.txt:6: "},
        {head + "press 10 nan 0\n", "r.txt:6: "},
        {head + "press 10 0 20000\n", "r.txt:6: "},
        {head + "press -1 0 0\n", "r.txt:6: "},
        {head + "press 108001 0 0\n", "r.txt:6: "},
        {head + "press 20 0 0\npress 10 0 0\n", "r.txt:7: "},
        {head + "press 10  0 0\n", "r.txt:6: "},
        {head + "speed 9\n", "r.txt:6: "},
        {head + "press 10 0 0\nname Ann\n", "r.txt:7: "},
        {head + "name \n", "r.txt:6: "},
        {head + "name\n", "r.txt:6: "},
        {head + "name Ann;DROP\n", "r.txt:6: "},
        {head + "name seventeen-letters\n", "r.txt:6: "},
        {head + "clock 10 -1\n", "r.txt:6: "},
        {head + "clock 10 1e300\n", "r.txt:6: "},
        {head + "jump 10\n", "r.txt:6: "},
        {"walljump-run 1\nstep 1/30\n", "r.txt:2: "},
        {"walljump-run 1\nspeed 20\n", "r.txt:2: "},
        {"walljump-run 1\nrules ZZ\n", "r.txt:2: "},
        {"walljump-run 1\nrandom 0000000000000000 0000000000000000 0000000000000000 0000000000000000\n", "r.txt:2: "},
        {"walljump-run 1\nrandom 1 2 3 4\n", "r.txt:2: "},
        {"", "r.txt: holds no run"},
        {"walljump-run 1\nrules 1-0\nstep 1/60\nspeed 9\n", "r.txt: the run has no random line"},
    };
    for (const auto& r : rows) {
        try {
            parse_run_file("r.txt", r.text);
            ADD_FAILURE() << "accepted: " << r.text;
        } catch (const run_file_error& e) {
            EXPECT_EQ(std::string(e.what()).rfind(r.says, 0), 0u) << e.what();
        }
    }
    // The same head with good lines is accepted, which shows that the refusals above come from the
    // added lines and not from the head.
    EXPECT_NO_THROW(parse_run_file("r.txt", head + "name Ann\npress 0 0 0\n"));
}

TEST(RunFile, NamesAreOneToSixteenLettersDigitsSpacesDashesOrUnderscores) {
    struct row {
        const char* name;
        bool ok;
    };
    // Both edges of the length are here: "sixteen_letters_" has 16 characters and
    // "seventeen_letters" 17. Spaces are allowed inside a name but not at either end, and "ë" is
    // outside the plain letters.
    const row rows[] = {{"A", true},         {"Ann Lee", true}, {"x-y_z 09", true}, {"sixteen_letters_", true},
                        {"", false},         {" Ann", false},   {"Ann ", false},    {"seventeen_letters", false},
                        {"Ann\tLee", false}, {"Zoë", false},    {"<b>", false},     {"a/b", false}};
    for (const auto& r : rows) {
        EXPECT_EQ(valid_player_name(r.name), r.ok) << r.name;
    }
}

} // namespace
} // namespace wj
