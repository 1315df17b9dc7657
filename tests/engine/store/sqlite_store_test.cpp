#include "engine/store/sqlite_store.hpp"

#include <sqlite3.h>

#include <gtest/gtest.h>

#include <climits>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <unistd.h>
#include <vector>

namespace wj {
namespace {

namespace fs = std::filesystem;
using records = std::map<std::string, int, std::less<>>;

class SqliteStore : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = fs::temp_directory_path() / ("wj_store_" + std::to_string(::getpid()) + "_" +
                                            ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir_);
        fs::create_directories(dir_);
    }
    void TearDown() override {
        fs::permissions(dir_, fs::perms::owner_all, fs::perm_options::add);
        fs::remove_all(dir_);
    }

    std::string path() const { return (dir_ / "store.sqlite").string(); }
    std::unique_ptr<kv_backend> open() {
        return open_sqlite_store(path(), [this](std::string_view line) { lines_.emplace_back(line); });
    }
    static std::string read_file(const std::string& p) {
        std::ifstream in(p, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), {}};
    }

    fs::path dir_;
    std::vector<std::string> lines_;
};

TEST_F(SqliteStore, StoredIntegersSurviveReopening) {
    // A key is all its bytes: one with a zero byte inside is not cut short onto another.
    const records saved{{"highscore", 212}, {"last", 0},       {std::string("last\0x", 6), 5},
                        {"low", INT_MIN},   {"high", INT_MAX}, {"isParseCalledNew", 1}};
    {
        auto b = open();
        EXPECT_TRUE(b->load().empty());
        b->save(saved);
    }
    {
        auto b = open();
        EXPECT_EQ(b->load(), saved);
        // A save replaces the whole contents.
        b->save({{"last", 3}});
    }
    EXPECT_EQ(open()->load(), (records{{"last", 3}}));
    EXPECT_TRUE(lines_.empty());
}

// Each way a file can be unreadable as our store: set aside, one line naming it, a fresh start.
TEST_F(SqliteStore, UnreadableFileIsKeptAsideAndTheStoreStartsEmpty) {
    struct damage {
        const char* name;
        void (*apply)(const std::string& path);
    };
    const damage cases[] = {
        {"garbage bytes",
         [](const std::string& p) {
             std::ofstream(p, std::ios::binary) << std::string(3000, '\x5a') << "not a database";
         }},
        {"a newer format",
         [](const std::string& p) {
             sqlite3* db = nullptr;
             sqlite3_open(p.c_str(), &db);
             sqlite3_exec(db, "CREATE TABLE kv(key TEXT PRIMARY KEY, value INTEGER); PRAGMA user_version=99", nullptr,
                          nullptr, nullptr);
             sqlite3_close(db);
         }},
        {"truncated",
         [](const std::string& p) {
             auto b = open_sqlite_store(p, {});
             records many;
             for (int i = 0; i < 2000; ++i) {
                 many["key number " + std::to_string(i)] = i;
             }
             b->load();
             b->save(many);
             b.reset();
             fs::resize_file(p, fs::file_size(p) / 2);
         }},
        {"a value that is not an integer",
         [](const std::string& p) {
             sqlite3* db = nullptr;
             sqlite3_open(p.c_str(), &db);
             sqlite3_exec(db,
                          "CREATE TABLE kv(key TEXT PRIMARY KEY NOT NULL, value INTEGER NOT NULL) WITHOUT ROWID;"
                          "INSERT INTO kv VALUES('best', 777), ('coins', 1.5); PRAGMA user_version=1",
                          nullptr, nullptr, nullptr);
             sqlite3_close(db);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(dir_);
        fs::create_directories(dir_);
        lines_.clear();
        c.apply(path());
        const std::string bad_bytes = read_file(path());

        auto b = open();
        EXPECT_TRUE(b->load().empty());
        const std::string aside = path() + ".corrupt-1";
        ASSERT_TRUE(fs::exists(aside));
        EXPECT_TRUE(read_file(aside) == bad_bytes) << "the bad file changed on its way aside";
        ASSERT_EQ(lines_.size(), 1u);
        EXPECT_NE(lines_[0].find(path()), std::string::npos) << lines_[0];
        EXPECT_NE(lines_[0].find(aside), std::string::npos) << lines_[0];

        b->save({{"highscore", 40}});
        b.reset();
        EXPECT_EQ(open()->load(), (records{{"highscore", 40}}));
        EXPECT_EQ(lines_.size(), 1u);
    }
}

TEST_F(SqliteStore, SecondBadFileIsKeptBesideTheFirst) {
    std::ofstream(path(), std::ios::binary) << "first bad file, long enough to be looked at as a header......";
    open()->load();
    std::ofstream(path(), std::ios::binary) << "second bad file, long enough to be looked at as a header.....";
    open()->load();
    EXPECT_EQ(read_file(path() + ".corrupt-1").substr(0, 5), "first");
    EXPECT_EQ(read_file(path() + ".corrupt-2").substr(0, 6), "second");
}

TEST_F(SqliteStore, SaveThatCannotReachTheDiskIsReportedAsAFailure) {
    struct place {
        const char* name;
        std::string path;
        bool needs_permissions;
    };
    std::ofstream(dir_ / "a file") << "x";
    fs::create_directories(dir_ / "read-only");
    fs::permissions(dir_ / "read-only", fs::perms::owner_read | fs::perms::owner_exec);
    const place places[] = {
        {"read-only directory", (dir_ / "read-only" / "store.sqlite").string(), true},
        {"parent is a file", (dir_ / "a file" / "store.sqlite").string(), false},
    };
    for (const auto& p : places) {
        SCOPED_TRACE(p.name);
        if (p.needs_permissions && ::access((dir_ / "read-only").c_str(), W_OK) == 0) {
            // Running with privileges that write anywhere: this case cannot be staged.
            continue;
        }
        lines_.clear();
        auto b = open_sqlite_store(p.path, [this](std::string_view line) { lines_.emplace_back(line); });
        EXPECT_TRUE(b->load().empty());
        EXPECT_EQ(lines_.size(), 1u);
        EXPECT_THROW(b->save({{"highscore", 1}}), std::runtime_error);
        // Nothing was moved aside: the file was never bad.
        EXPECT_FALSE(fs::exists(p.path + ".corrupt-1"));
    }
}

TEST_F(SqliteStore, FailedSaveLeavesTheStoreUnsaved) {
    kv_store store(open_sqlite_store((dir_ / "missing dir" / "store.sqlite").string(), {}));
    store.set_int("highscore", 9);
    store.save();
    EXPECT_TRUE(store.dirty());
    fs::create_directories(dir_ / "missing dir");
    store.save();
    EXPECT_FALSE(store.dirty());
    EXPECT_EQ(open_sqlite_store((dir_ / "missing dir" / "store.sqlite").string(), {})->load(),
              (records{{"highscore", 9}}));
}

} // namespace
} // namespace wj
