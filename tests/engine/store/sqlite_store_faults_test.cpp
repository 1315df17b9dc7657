// The store under what a real machine does to its file while the game runs: the file deleted or
// replaced, links and special files put in its place, a full disk.

#include "tests/engine/store/store_files.hpp"
#include "tests/support/tiny_disk.hpp"

#include <sys/stat.h>

namespace wj::testing {
namespace {

using StoreFaults = StoreFile;

const kv_merge_rules best_rises{{"highscore"}};

// No journal or log is left beside the file once a save is over, to be applied later to a file
// that has taken this one's place.
void expect_no_companions(const std::string& file) {
    for (const char* suffix : {"-journal", "-wal", "-shm"}) {
        EXPECT_FALSE(fs::exists(fs::symlink_status(file + suffix))) << file + suffix;
    }
}

TEST_F(StoreFaults, StoreDeletedWhileTheGameRunsIsWrittenAnewWithEveryRecord) {
    make_store({{"highscore", 20}, {"coins", 12}, {"last", 5}});
    kv_store store(open(), best_rises);
    store.set_int("last", 7);
    store.save();
    store.flush();
    expect_no_companions(path());

    fs::remove(path());
    store.set_int("last", 9);
    store.save();
    store.flush();
    EXPECT_EQ(stored_ints(path()), (kv_values{{"highscore", 20}, {"coins", 12}, {"last", 9}}));
    ASSERT_EQ(lines_.size(), 1u);
    EXPECT_NE(lines_[0].find("deleted"), std::string::npos) << lines_[0];
    EXPECT_NE(lines_[0].find(path()), std::string::npos) << lines_[0];
    expect_no_companions(path());
}

TEST_F(StoreFaults, StoreReplacedWhileTheGameRunsIsMergedIntoNeverOverwritten) {
    make_store({{"highscore", 11}, {"last", 11}, {"coins", 3}, {"isParseCalledNew", 1}});
    kv_store store(open(), best_rises);
    store.set_int("last", 4);
    store.save();
    store.flush();

    // Another records file moved into its place, as a restore from a backup does.
    const std::string other = (dir_ / "other.sqlite").string();
    {
        auto b = open_sqlite_store(other, {});
        b->load();
        b->save({{"highscore", 99}, {"last", 7}, {"coins", 50}}, {});
    }
    fs::rename(other, path());

    store.set_int("coins", 6);
    store.set_int("highscore", 12);
    store.save();
    store.flush();
    // The larger best; the file's own records but for what this session changed since its last
    // save; and the record the file lacks.
    EXPECT_EQ(stored_ints(path()), (kv_values{{"highscore", 99}, {"last", 7}, {"coins", 6}, {"isParseCalledNew", 1}}));
    ASSERT_EQ(lines_.size(), 1u);
    EXPECT_NE(lines_[0].find("replaced"), std::string::npos) << lines_[0];
    expect_no_companions(path());

    // The file taken in is this session's from now on: the next save is an ordinary one.
    store.set_int("last", 1);
    store.save();
    store.flush();
    EXPECT_EQ(stored_ints(path()).at("last"), 1);
    EXPECT_EQ(lines_.size(), 1u);
}

// A store left in write-ahead mode by an earlier version, with its log, is read with it and
// then written without one.
TEST_F(StoreFaults, LogOfAnEarlierVersionIsTakenInAndNotKept) {
    make_store({{"highscore", 5}});
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(path().c_str(), &db), SQLITE_OK);
    sqlite3_exec(db, "PRAGMA journal_mode=WAL; PRAGMA wal_autocheckpoint=0; UPDATE kv SET value = 8", nullptr, nullptr,
                 nullptr);
    // Left as a killed game leaves it: the change only in the log.
    const std::string log_bytes = read_file(path() + "-wal");
    ASSERT_FALSE(log_bytes.empty());
    const std::string db_bytes = read_file(path());
    sqlite3_close(db);
    std::ofstream(path(), std::ios::binary | std::ios::trunc) << db_bytes;
    std::ofstream(path() + "-wal", std::ios::binary | std::ios::trunc) << log_bytes;

    kv_store store(open(), best_rises);
    EXPECT_EQ(store.get_int("highscore", 0), 8);
    store.set_int("last", 3);
    store.save();
    store.flush();
    EXPECT_EQ(stored_ints(path()), (kv_values{{"highscore", 8}, {"last", 3}}));
    expect_no_companions(path());
}

// What a link or a special file in the store's place leads to is never created, opened for
// writing or changed; the store says so once, plays on, and writes once the way is clear.
TEST_F(StoreFaults, LinksAndSpecialFilesInTheStoresPlaceAreRefused) {
    struct planted {
        const char* name;
        const char* suffix; // which of the store's files is replaced
        void (*plant)(const std::string& at, const fs::path& outside);
        const char* said;
    };
    const planted cases[] = {
        {"the store a link to a records file elsewhere", "",
         [](const std::string& at, const fs::path& outside) { fs::create_symlink(outside / "theirs.sqlite", at); },
         "symbolic link"},
        {"the store a dangling link", "",
         [](const std::string& at, const fs::path& outside) { fs::create_symlink(outside / "made.sqlite", at); },
         "symbolic link"},
        {"the journal a dangling link", "-journal",
         [](const std::string& at, const fs::path& outside) { fs::create_symlink(outside / "made-journal", at); },
         "symbolic link"},
        {"the log a link to a file elsewhere", "-wal",
         [](const std::string& at, const fs::path& outside) { fs::create_symlink(outside / "theirs.sqlite", at); },
         "symbolic link"},
        {"the shared memory a link to a file elsewhere", "-shm",
         [](const std::string& at, const fs::path& outside) { fs::create_symlink(outside / "theirs.sqlite", at); },
         "symbolic link"},
        {"the journal a named pipe", "-journal",
         [](const std::string& at, const fs::path&) { ::mkfifo(at.c_str(), 0600); }, "special file"},
        {"the journal a folder", "-journal", [](const std::string& at, const fs::path&) { fs::create_directory(at); },
         "folder"},
    };
    const fs::path outside = fs::path(dir_.string() + "-outside");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(dir_);
        fs::remove_all(outside);
        fs::create_directories(dir_);
        fs::create_directories(outside);
        lines_.clear();
        {
            auto theirs = open_sqlite_store((outside / "theirs.sqlite").string(), {});
            theirs->load();
            theirs->save({{"highscore", 3}}, {});
        }
        const std::string theirs_before = read_file((outside / "theirs.sqlite").string());
        if (*c.suffix != '\0') {
            make_store({{"highscore", 40}});
        }
        const std::string planted_at = path() + c.suffix;
        c.plant(planted_at, outside);
        {
            kv_store store(open(), best_rises);
            EXPECT_EQ(store.access(), kv_access::retry);
            store.set_int("highscore", 77);
            store.save();
            store.flush();
            store.save();
            store.flush();

            EXPECT_TRUE(read_file((outside / "theirs.sqlite").string()) == theirs_before)
                << "the file elsewhere changed";
            std::vector<std::string> made;
            for (const auto& e : fs::directory_iterator(outside)) {
                made.push_back(e.path().filename().string());
            }
            EXPECT_EQ(made, std::vector<std::string>{"theirs.sqlite"}) << "a file was made outside the data folder";
            ASSERT_EQ(lines_.size(), 1u) << "said once, not at every save";
            EXPECT_NE(lines_[0].find(planted_at + " is "), std::string::npos) << lines_[0];
            EXPECT_NE(lines_[0].find(c.said), std::string::npos) << lines_[0];

            // Taken away: the session's records reach a plain file of the data folder.
            fs::remove_all(planted_at);
            store.flush();
        }
        EXPECT_EQ(stored_ints(path()).at("highscore"), 77);
        EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(path())));
    }
    fs::remove_all(outside);
}

TEST_F(StoreFaults, DataFolderThatIsALinkIsUsedAsTheFolder) {
    const fs::path linked = fs::path(dir_.string() + "-link");
    fs::remove_all(linked);
    fs::create_directory_symlink(dir_, linked);
    const std::string file = (linked / "store.sqlite").string();
    {
        kv_store store(open_sqlite_store(file, [this](std::string_view l) { lines_.emplace_back(l); }), best_rises);
        EXPECT_EQ(store.access(), kv_access::writable);
        store.set_int("highscore", 31);
        store.save();
        store.flush();
    }
    EXPECT_EQ(stored_ints(path()), (kv_values{{"highscore", 31}}));
    EXPECT_TRUE(lines_.empty()) << lines_.front();
    fs::remove(linked);
}

TEST_F(StoreFaults, FullDiskIsNamedAsSuch) {
    const tiny_disk disk(dir_ / "disk", 96);
    if (!disk.ready()) {
        GTEST_SKIP() << disk.why_not();
    }
    const std::string file = (disk.path() / "store.sqlite").string();
    auto b = open_sqlite_store(file, {});
    b->load();
    b->save({{"highscore", 1}}, {});
    disk.fill();
    kv_values many;
    for (int i = 0; i < 500; ++i) {
        many["record number " + std::to_string(i)] = i;
    }
    try {
        b->save(many, {});
        ADD_FAILURE() << "a save onto a full disk succeeded";
    } catch (const std::runtime_error& e) {
        EXPECT_NE(std::string(e.what()).find("the disk is full"), std::string::npos) << e.what();
        EXPECT_NE(std::string(e.what()).find(file), std::string::npos) << e.what();
    }
    // Nothing of the failed save shows; what was saved before is whole.
    EXPECT_EQ(stored_ints(file), (kv_values{{"highscore", 1}}));
}

} // namespace
} // namespace wj::testing
