#pragma once
// A scratch data directory for store tests, and raw access to the store file that goes around
// the code under test.

#include "engine/store/sqlite_store.hpp"
#include "tests/support/paths.hpp"

#include <sqlite3.h>

#include <gtest/gtest.h>

#include <climits>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <linux/fs.h>
#include <map>
#include <string>
#include <sys/ioctl.h>
#include <unistd.h>
#include <vector>

namespace wj::testing {

namespace fs = std::filesystem;

/// Sets or clears the immutable attribute, which stops writes even for root; false when the
/// file system has no such attribute.
inline bool set_immutable(const fs::path& p, bool on) {
    const int fd = ::open(p.c_str(), O_RDONLY | O_NONBLOCK);
    if (fd < 0) {
        return false;
    }
    int flags = 0;
    bool ok = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
    if (ok) {
        flags = on ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
        ok = ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
    }
    ::close(fd);
    return ok;
}

class StoreFile : public ::testing::Test {
public:
    void SetUp() override {
        dir_ = wj::testing::scratch_path(std::string("store-") +
                                         ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir_);
        fs::create_directories(dir_);
    }
    void TearDown() override {
        // A test that stopped half-way may leave its files immutable.
        set_immutable(path(), false);
        set_immutable(dir_, false);
        fs::remove_all(dir_);
    }

    std::string path() const { return (dir_ / "store.sqlite").string(); }
    /// The store on path(); what it says at start and at saves goes to lines_.
    std::unique_ptr<kv_backend> open() {
        auto note = [this](std::string_view line) { lines_.emplace_back(line); };
        return open_sqlite_store(path(), note, note);
    }

    static std::string read_file(const std::string& p) {
        std::ifstream in(p, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), {}};
    }

    /// Runs SQL on the file through a connection of its own; fails the test on an error.
    static void run_sql(const std::string& file, const std::string& sql) {
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open(file.c_str(), &db), SQLITE_OK);
        char* message = nullptr;
        const int rc = sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &message);
        const std::string what = message ? message : "";
        sqlite3_free(message);
        sqlite3_close(db);
        ASSERT_EQ(rc, SQLITE_OK) << what;
    }

    /// A store file as this game writes it, holding `values`.
    void make_store(const kv_values& values) {
        auto b = open_sqlite_store(path(), {});
        b->load();
        b->save(values, {});
    }

    /// Every row of the store's table as "type:value" text, read without the code under test.
    static std::map<std::string, std::string> rows(const std::string& file) {
        std::map<std::string, std::string> out;
        sqlite3* db = nullptr;
        if (sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
            sqlite3_stmt* q = nullptr;
            if (sqlite3_prepare_v2(db, "SELECT key, typeof(value), CAST(value AS TEXT) FROM kv", -1, &q, nullptr) ==
                SQLITE_OK) {
                while (sqlite3_step(q) == SQLITE_ROW) {
                    auto text = [&](int col) {
                        const auto* t = reinterpret_cast<const char*>(sqlite3_column_text(q, col));
                        return std::string(t ? t : "");
                    };
                    out[text(0)] = text(1) + ":" + text(2);
                }
            }
            sqlite3_finalize(q);
        }
        sqlite3_close(db);
        return out;
    }

    /// The integer rows of the store's table, read without the code under test.
    static kv_values stored_ints(const std::string& file) {
        kv_values out;
        for (const auto& [key, row] : rows(file)) {
            if (row.rfind("integer:", 0) == 0) {
                const long long v = std::stoll(row.substr(8));
                if (v >= INT_MIN && v <= INT_MAX) {
                    out[key] = static_cast<int>(v);
                }
            }
        }
        return out;
    }

    fs::path dir_;
    std::vector<std::string> lines_;
};

} // namespace wj::testing
