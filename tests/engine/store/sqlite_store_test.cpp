#include "tests/engine/store/store_files.hpp"

#include <climits>
#include <sys/wait.h>

namespace wj::testing {
namespace {

using SqliteStore = StoreFile;

const kv_merge_rules best_rises{{"highscore"}};

TEST_F(SqliteStore, StoredIntegersSurviveReopening) {
    // A key is all its bytes: one with a zero byte inside is not cut short onto another.
    const kv_values saved{{"highscore", 212}, {"last", 0},       {std::string("last\0x", 6), 5},
                          {"low", INT_MIN},   {"high", INT_MAX}, {"isParseCalledNew", 1}};
    {
        auto b = open();
        const kv_loaded first = b->load();
        EXPECT_TRUE(first.values.empty());
        EXPECT_EQ(first.access, kv_access::writable);
        b->save(saved, {});
    }
    const kv_loaded again = open()->load();
    EXPECT_EQ(again.values, saved);
    EXPECT_EQ(again.access, kv_access::writable);
    EXPECT_TRUE(lines_.empty());
}

// A fresh data folder's store skips the disk's syncs and nothing else: its saves merge, and a
// store opened the usual way reads them.
TEST_F(SqliteStore, AStoreForThisSessionOnlySavesAndMergesAsAnyOther) {
    {
        auto b = open_sqlite_store(path(), {}, {}, store_keeping::this_session_only);
        b->save({{"highscore", 40}, {"last", 40}}, best_rises);
        b->save({{"highscore", 12}, {"last", 12}}, best_rises);
    }
    EXPECT_EQ(open()->load().values, (kv_values{{"highscore", 40}, {"last", 12}}));
    EXPECT_TRUE(lines_.empty());
}

// Saves write the changed keys only and delete none; a best never goes down.
TEST_F(SqliteStore, SavesMergeIntoWhatAnotherCopySavedMeanwhile) {
    make_store({{"highscore", 50}, {"stars", 9}});
    auto first = open();
    auto second = open();
    first->load();
    second->load();
    second->save({{"highscore", 118}, {"coins", 5}}, best_rises);
    first->save({{"highscore", 73}, {"last", 73}}, best_rises);
    EXPECT_EQ(stored_ints(path()), (kv_values{{"highscore", 118}, {"stars", 9}, {"coins", 5}, {"last", 73}}));
    // A key without the rule takes the newer value, lower or not.
    first->save({{"last", 2}, {"stars", 1}}, best_rises);
    EXPECT_EQ(stored_ints(path()), (kv_values{{"highscore", 118}, {"stars", 1}, {"coins", 5}, {"last", 2}}));
}

// A save whose records the file already holds as they would be written leaves the file byte for
// byte as it was, and one with a single real change among them writes that change.
TEST_F(SqliteStore, SaveThatChangesNothingLeavesTheFileAsItWas) {
    struct save_case {
        const char* what;
        kv_values changes;
        bool file_changes;
    };
    const save_case cases[] = {
        {"the same values", {{"last", 7}, {"highscore", 40}}, false},
        {"a lower best", {{"highscore", 12}}, false},
        {"a record this game cannot read", {{"odd", 3}}, false},
        {"a higher best", {{"highscore", 41}}, true},
        {"one new value among the same", {{"last", 7}, {"coins", 1}}, true},
    };
    for (const save_case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(dir_);
        fs::create_directories(dir_);
        make_store({{"last", 7}, {"highscore", 40}});
        run_sql(path(), "INSERT INTO kv(key, value) VALUES('odd', 'seven')");
        auto b = open();
        b->load();
        const std::string before = read_file(path());
        kv_values expected = stored_ints(path());
        merge_changes(expected, c.changes, best_rises);
        expected.erase("odd");

        b->save(c.changes, best_rises);
        EXPECT_EQ(read_file(path()) != before, c.file_changes);
        EXPECT_EQ(stored_ints(path()), expected);
        EXPECT_EQ(rows(path()).at("odd"), "text:seven");
        EXPECT_FALSE(fs::exists(path() + "-journal"));
    }
}

// Each way a file can be unreadable as a database: set aside, one line naming it, a fresh start.
TEST_F(SqliteStore, UnreadableFileIsKeptAsideAndTheStoreStartsEmpty) {
    struct damage {
        const char* name;
        void (*apply)(StoreFile& f);
    };
    const damage cases[] = {
        {"garbage bytes",
         [](StoreFile& f) { std::ofstream(f.path(), std::ios::binary) << std::string(3000, '\x5a') << "not a db"; }},
        {"truncated",
         [](StoreFile& f) {
             kv_values many;
             for (int i = 0; i < 2000; ++i) {
                 many["key number " + std::to_string(i)] = i;
             }
             f.make_store(many);
             fs::resize_file(f.path(), fs::file_size(f.path()) / 2);
         }},
        // One flipped bit moves a key out of the table's order: a scan then finds no row at all
        // and reports no error, so only a full check tells the file is damaged (found by fuzzing).
        {"a record out of order",
         [](StoreFile& f) {
             f.make_store({{"best", 777}, {"coins", 12}, {"last", 255}});
             std::string bytes = read_file(f.path());
             const auto at = bytes.find("best");
             ASSERT_NE(at, std::string::npos);
             bytes[at] = static_cast<char>(bytes[at] ^ 0x80);
             std::ofstream(f.path(), std::ios::binary | std::ios::trunc) << bytes;
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(dir_);
        fs::create_directories(dir_);
        lines_.clear();
        c.apply(*this);
        const std::string bad_bytes = read_file(path());

        auto b = open();
        const kv_loaded loaded = b->load();
        EXPECT_TRUE(loaded.values.empty());
        EXPECT_EQ(loaded.access, kv_access::writable);
        const std::string aside = path() + ".corrupt-1";
        ASSERT_TRUE(fs::exists(aside));
        EXPECT_TRUE(read_file(aside) == bad_bytes) << "the bad file changed on its way aside";
        ASSERT_EQ(lines_.size(), 1u);
        EXPECT_NE(lines_[0].find(path()), std::string::npos) << lines_[0];
        EXPECT_NE(lines_[0].find(aside), std::string::npos) << lines_[0];

        b->save({{"highscore", 40}}, {});
        b.reset();
        EXPECT_EQ(open()->load().values, (kv_values{{"highscore", 40}}));
        EXPECT_EQ(lines_.size(), 1u);
    }
}

// SQLite names tables in any case: a table spelled "kV" is the one every statement on "kv"
// reads and writes, so its records load, and a save is read back (found by fuzzing: the save
// went into the table, the next start did not see it).
TEST_F(SqliteStore, TableSpelledInAnotherCaseIsStillTheStore) {
    run_sql(path(), "CREATE TABLE kV(key TEXT PRIMARY KEY NOT NULL, value INTEGER NOT NULL) WITHOUT ROWID;"
                    "INSERT INTO kV VALUES('highscore', 777), ('coins', 12); PRAGMA user_version=1");
    {
        auto b = open();
        EXPECT_EQ(b->load().values, (kv_values{{"highscore", 777}, {"coins", 12}}));
        b->save({{"last", 5}}, best_rises);
    }
    EXPECT_EQ(open()->load().values, (kv_values{{"highscore", 777}, {"coins", 12}, {"last", 5}}));
    EXPECT_TRUE(lines_.empty());
}

TEST_F(SqliteStore, SecondBadFileIsKeptBesideTheFirst) {
    std::ofstream(path(), std::ios::binary) << "first bad file, long enough to be looked at as a header......";
    open()->load();
    std::ofstream(path(), std::ios::binary) << "second bad file, long enough to be looked at as a header.....";
    open()->load();
    EXPECT_EQ(read_file(path() + ".corrupt-1").substr(0, 5), "first");
    EXPECT_EQ(read_file(path() + ".corrupt-2").substr(0, 6), "second");
}

// A value that is not a 32-bit integer drops its key alone: it stays in the file, and no save
// writes over it, the best least of all (a best of 500.5 or 2^40 is not lowered to this
// session's 15).
TEST_F(SqliteStore, ValueThatCannotBeReadIsLeftOutAndNeverWrittenOver) {
    const char* values[] = {"500.5", "1099511627776", "-2147483649", "'seven'", "x'00ff'"};
    for (const char* value : values) {
        SCOPED_TRACE(value);
        for (const char* odd : {"odd", "highscore"}) {
            SCOPED_TRACE(odd);
            fs::remove_all(dir_);
            fs::create_directories(dir_);
            lines_.clear();
            make_store({{"highscore", 777}, {"coins", 12}});
            run_sql(path(), std::string("INSERT OR REPLACE INTO kv(key, value) VALUES('") + odd + "', " + value + ")");
            const std::string odd_row = rows(path()).at(odd);
            kv_values readable{{"highscore", 777}, {"coins", 12}};
            readable.erase(odd);

            kv_store store(open(), best_rises);
            EXPECT_EQ(store.get_int("highscore", 0), readable.count("highscore") ? 777 : 0);
            EXPECT_EQ(store.get_int("coins", 0), 12);
            EXPECT_EQ(store.get_int(odd, -1), -1);
            EXPECT_EQ(store.access(), kv_access::writable);
            ASSERT_EQ(lines_.size(), 1u);
            EXPECT_NE(lines_[0].find(std::string("\"") + odd + "\""), std::string::npos) << lines_[0];
            EXPECT_NE(lines_[0].find(path()), std::string::npos) << lines_[0];

            // A run of 15 after it, a best as far as the session can tell.
            store.set_int("last", 15);
            store.set_int(odd, 15);
            store.save();
            store.flush();
            EXPECT_EQ(rows(path()).at(odd), odd_row);
            readable["last"] = 15;
            EXPECT_EQ(stored_ints(path()), readable);
            // The session shows its own best all the same.
            EXPECT_EQ(store.get_int(odd, -1), 15);
        }
    }
}

// A store this game must not write is left byte for byte as it was, whatever the session does.
TEST_F(SqliteStore, StoreNotOursToWriteIsLeftUntouched) {
    struct untouchable {
        const char* name;
        void (*stage)(StoreFile& f);
        kv_values loaded;
        const char* said;
    };
    const untouchable cases[] = {
        {"written by a newer format",
         [](StoreFile& f) {
             f.make_store({{"highscore", 500}, {"coins", 3}});
             run_sql(f.path(), "PRAGMA user_version=2");
         },
         {{"highscore", 500}, {"coins", 3}},
         "newer"},
        {"larger than a store may be",
         [](StoreFile& f) {
             f.make_store({{"highscore", 500}});
             fs::resize_file(f.path(), max_store_file_bytes + 1);
         },
         {},
         "bytes"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(dir_);
        fs::create_directories(dir_);
        lines_.clear();
        c.stage(*this);
        const std::string before = read_file(path());
        {
            kv_store store(open(), best_rises);
            EXPECT_EQ(store.access(), kv_access::read_only);
            EXPECT_EQ(store.get_int("highscore", 0), c.loaded.count("highscore") ? c.loaded.at("highscore") : 0);
            EXPECT_EQ(store.get_int("coins", 0), c.loaded.count("coins") ? c.loaded.at("coins") : 0);
            store.set_int("highscore", 900);
            store.set_int("last", 900);
            store.save();
            store.flush();
            // The session still sees its own writes.
            EXPECT_EQ(store.get_int("highscore", 0), 900);
        }
        EXPECT_TRUE(read_file(path()) == before) << "the file changed";
        EXPECT_FALSE(fs::exists(path() + ".corrupt-1"));
        ASSERT_EQ(lines_.size(), 1u);
        EXPECT_NE(lines_[0].find(path()), std::string::npos) << lines_[0];
        EXPECT_NE(lines_[0].find(c.said), std::string::npos) << lines_[0];
    }
}

/// Another program holding a lock on the store file, from its own process, until release().
class lock_holder {
public:
    lock_holder(const std::string& file, const std::string& sql) {
        int ready[2];
        int hold[2];
        if (::pipe(ready) != 0 || ::pipe(hold) != 0) {
            return;
        }
        pid_ = ::fork();
        if (pid_ == 0) {
            ::close(ready[0]);
            ::close(hold[1]);
            sqlite3* db = nullptr;
            sqlite3_open(file.c_str(), &db);
            const char ok = sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr) == SQLITE_OK ? 'y' : 'n';
            (void)!::write(ready[1], &ok, 1);
            char c = 0;
            (void)!::read(hold[0], &c, 1);
            // The locks go with the process.
            ::_exit(0);
        }
        ::close(ready[1]);
        ::close(hold[0]);
        hold_ = hold[1];
        char ok = 'n';
        (void)!::read(ready[0], &ok, 1);
        ::close(ready[0]);
        locked_ = ok == 'y';
    }
    ~lock_holder() { release(); }
    lock_holder(const lock_holder&) = delete;
    lock_holder& operator=(const lock_holder&) = delete;

    bool locked() const { return locked_; }
    void release() {
        if (pid_ > 0) {
            ::close(hold_);
            ::waitpid(pid_, nullptr, 0);
            pid_ = -1;
        }
    }

private:
    pid_t pid_ = -1;
    int hold_ = -1;
    bool locked_ = false;
};

// The session plays on, keeps nothing while the lock stands, and once it falls writes its
// changes over the records without lowering or losing any.
TEST_F(SqliteStore, LockedStoreIsNeverOverwritten) {
    struct lock {
        const char* name;
        const char* sql;
        bool records_readable;
    };
    const lock cases[] = {
        {"a write transaction", "BEGIN IMMEDIATE", true},
        {"an exclusive lock", "PRAGMA locking_mode=EXCLUSIVE; BEGIN EXCLUSIVE; UPDATE kv SET value = value", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(dir_);
        fs::create_directories(dir_);
        lines_.clear();
        make_store({{"highscore", 777}, {"coins", 12}});
        lock_holder other(path(), c.sql);
        ASSERT_TRUE(other.locked());
        const std::string before = read_file(path());
        {
            kv_store store(open(), best_rises);
            EXPECT_EQ(store.get_int("highscore", 0), c.records_readable ? 777 : 0);
            EXPECT_EQ(store.access(), c.records_readable ? kv_access::writable : kv_access::retry);
            EXPECT_EQ(lines_.size(), c.records_readable ? 0u : 1u);
            // The run the player just had, scored against what the session could see.
            store.set_int("last", 255);
            if (store.get_int("highscore", 0) < 255) {
                store.set_int("highscore", 255);
            }
            store.save();
            store.flush();
            EXPECT_TRUE(read_file(path()) == before) << "written under another program's lock";

            other.release();
            store.flush();
        }
        EXPECT_EQ(stored_ints(path()), (kv_values{{"highscore", 777}, {"coins", 12}, {"last", 255}}));
        EXPECT_LE(lines_.size(), 1u);
    }
}

// A store that cannot be written now: its records still show, the session says so once, and
// its changes reach the file once it can be written again.
TEST_F(SqliteStore, StoreThatCannotBeWrittenKeepsTryingAndLosesNothing) {
    struct place {
        const char* name;
        bool (*stage)(StoreFile& f);
        void (*lift)(StoreFile& f);
        kv_values loaded;
        kv_values after;
    };
    const place cases[] = {
        {"an immutable file",
         [](StoreFile& f) {
             f.make_store({{"highscore", 777}, {"coins", 12}});
             return set_immutable(f.path(), true);
         },
         [](StoreFile& f) { set_immutable(f.path(), false); },
         {{"highscore", 777}, {"coins", 12}},
         {{"highscore", 777}, {"coins", 12}, {"last", 255}}},
        {"an immutable directory",
         [](StoreFile& f) {
             f.make_store({{"highscore", 777}, {"coins", 12}});
             return set_immutable(f.dir_, true);
         },
         [](StoreFile& f) { set_immutable(f.dir_, false); },
         {{"highscore", 777}, {"coins", 12}},
         {{"highscore", 777}, {"coins", 12}, {"last", 255}}},
        {"a directory where the file should be",
         [](StoreFile& f) { return fs::create_directories(f.path()); },
         [](StoreFile& f) { fs::remove_all(f.path()); },
         {},
         {{"highscore", 255}, {"last", 255}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(dir_);
        fs::create_directories(dir_);
        lines_.clear();
        if (!c.stage(*this)) {
            // Without the attribute (a file system that lacks it) nothing stops root writing.
            GTEST_SKIP() << c.name << ": the file system has no immutable attribute";
        }
        const std::string before = fs::is_regular_file(path()) ? read_file(path()) : "";
        {
            kv_store store(open(), best_rises);
            EXPECT_EQ(store.access(), kv_access::retry);
            EXPECT_EQ(store.get_int("highscore", 0), c.loaded.count("highscore") ? c.loaded.at("highscore") : 0);
            EXPECT_EQ(store.get_int("coins", 0), c.loaded.count("coins") ? c.loaded.at("coins") : 0);
            store.set_int("last", 255);
            if (store.get_int("highscore", 0) < 255) {
                store.set_int("highscore", 255);
            }
            store.save();
            store.flush();
            store.save();
            store.flush();
            if (!before.empty()) {
                EXPECT_TRUE(read_file(path()) == before) << "the file changed";
            }
            c.lift(*this);
            store.flush();
        }
        EXPECT_EQ(stored_ints(path()), c.after);
        ASSERT_EQ(lines_.size(), 1u) << "said once, not at every save";
        EXPECT_NE(lines_[0].find(path()), std::string::npos) << lines_[0];
        EXPECT_NE(lines_[0].find("not be kept"), std::string::npos) << lines_[0];
    }
}

TEST_F(SqliteStore, FailedSaveKeepsItsChangesForTheNextTry) {
    const std::string file = (dir_ / "missing dir" / "store.sqlite").string();
    {
        kv_store store(open_sqlite_store(file, {}));
        store.set_int("highscore", 9);
        store.save();
        store.flush();
        EXPECT_FALSE(fs::exists(file));
        fs::create_directories(dir_ / "missing dir");
        store.set_int("last", 3);
        store.save();
        store.flush();
    }
    EXPECT_EQ(stored_ints(file), (kv_values{{"highscore", 9}, {"last", 3}}));
}

} // namespace
} // namespace wj::testing
