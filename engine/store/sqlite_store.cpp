#include "engine/store/sqlite_store.hpp"

#include <sqlite3.h>

#include <filesystem>
#include <stdexcept>
#include <system_error>

namespace wj {

namespace {

// The layout of the file; a newer game that changes it raises the number, and an older game
// refuses such a file rather than misreading it.
constexpr int format_version = 1;

struct sqlite_failure : std::runtime_error {
    /// `bad_file`: the file itself cannot be read as our store (as opposed to a busy, missing or
    /// write-protected one, which is left where it is).
    sqlite_failure(const std::string& what, bool bad) : std::runtime_error(what), bad_file(bad) {}
    bool bad_file;
};

bool means_bad_file(int rc) {
    const int primary = rc & 0xff;
    return primary == SQLITE_NOTADB || primary == SQLITE_CORRUPT || primary == SQLITE_FORMAT;
}

[[noreturn]] void fail(sqlite3* db, int rc) {
    throw sqlite_failure(db ? sqlite3_errmsg(db) : sqlite3_errstr(rc), means_bad_file(rc));
}

class statement {
public:
    statement(sqlite3* db, const char* sql) : db_(db) {
        if (const int rc = sqlite3_prepare_v2(db, sql, -1, &stmt_, nullptr); rc != SQLITE_OK) {
            fail(db, rc);
        }
    }
    ~statement() { sqlite3_finalize(stmt_); }
    statement(const statement&) = delete;
    statement& operator=(const statement&) = delete;

    /// True while there is a row.
    bool step() {
        const int rc = sqlite3_step(stmt_);
        if (rc == SQLITE_ROW) {
            return true;
        }
        if (rc == SQLITE_DONE) {
            return false;
        }
        fail(db_, rc);
    }
    void reset() { sqlite3_reset(stmt_); }
    sqlite3_stmt* get() { return stmt_; }

private:
    sqlite3* db_;
    sqlite3_stmt* stmt_ = nullptr;
};

void exec(sqlite3* db, const char* sql) {
    char* message = nullptr;
    if (const int rc = sqlite3_exec(db, sql, nullptr, nullptr, &message); rc != SQLITE_OK) {
        std::string what = message ? message : sqlite3_errmsg(db);
        sqlite3_free(message);
        throw sqlite_failure(what, means_bad_file(rc));
    }
}

class sqlite_kv_backend : public kv_backend {
public:
    sqlite_kv_backend(std::string path, std::function<void(std::string_view)> log)
        : path_(std::move(path)), log_(std::move(log)) {}
    ~sqlite_kv_backend() override { close(); }

    std::map<std::string, int, std::less<>> load() override {
        try {
            if (db_) {
                return read_all();
            }
            std::map<std::string, int, std::less<>> all;
            open(&all);
            return all;
        } catch (const sqlite_failure& e) {
            close();
            if (!e.bad_file) {
                say("key-value store: cannot open " + path_ + ": " + e.what() + "; keeping records in memory");
                return {};
            }
            set_aside(e.what());
        }
        // A fresh file in place of the bad one; if even that fails, saves report it.
        try {
            open();
        } catch (const sqlite_failure& e) {
            close();
            say("key-value store: cannot open " + path_ + ": " + e.what() + "; keeping records in memory");
        }
        return {};
    }

    void save(const std::map<std::string, int, std::less<>>& all) override {
        try {
            if (!db_) {
                open();
            }
            exec(db_, "BEGIN IMMEDIATE");
            try {
                exec(db_, "DELETE FROM kv");
                statement put(db_, "INSERT INTO kv(key, value) VALUES(?1, ?2)");
                for (const auto& [key, value] : all) {
                    sqlite3_bind_text(put.get(), 1, key.data(), static_cast<int>(key.size()), SQLITE_TRANSIENT);
                    sqlite3_bind_int64(put.get(), 2, value);
                    put.step();
                    put.reset();
                }
                exec(db_, "COMMIT");
            } catch (...) {
                sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
                throw;
            }
        } catch (const sqlite_failure& e) {
            throw std::runtime_error(path_ + ": " + e.what());
        }
    }

private:
    void say(const std::string& line) {
        if (log_) {
            log_(line);
        }
    }

    /// Opens the file, reading its records into `records` (when given) before anything is
    /// written to it.
    void open(std::map<std::string, int, std::less<>>* records = nullptr) {
        if (db_) {
            return;
        }
        if (const int rc = sqlite3_open_v2(path_.c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
            rc != SQLITE_OK) {
            sqlite_failure failure(db_ ? sqlite3_errmsg(db_) : sqlite3_errstr(rc), means_bad_file(rc));
            close();
            throw failure;
        }
        sqlite3_busy_timeout(db_, 2000);

        int version = 0;
        {
            statement q(db_, "PRAGMA user_version");
            if (q.step()) {
                version = sqlite3_column_int(q.get(), 0);
            }
        }
        if (version > format_version) {
            throw sqlite_failure("written by a newer format (version " + std::to_string(version) +
                                     ", this game reads " + std::to_string(format_version) + ")",
                                 true);
        }
        {
            statement check(db_, "PRAGMA quick_check");
            if (!check.step() ||
                std::string_view(reinterpret_cast<const char*>(sqlite3_column_text(check.get(), 0))) != "ok") {
                throw sqlite_failure("the database is damaged", true);
            }
        }
        // The records are read while nothing has been written; a file without the table (a new
        // one) has none, read once the table is made below.
        bool read = false;
        if (records) {
            sqlite3_stmt* probe = nullptr;
            read = sqlite3_prepare_v2(db_, "SELECT key, value FROM kv", -1, &probe, nullptr) == SQLITE_OK;
            sqlite3_finalize(probe);
            if (read) {
                *records = read_all();
            }
        }
        // Only a file that reads as ours is written to; a bad one is set aside byte for byte.
        // A write-ahead log with full syncs: a crash or a kill at any moment leaves either the
        // old records or the new ones, never a damaged file.
        exec(db_, "PRAGMA journal_mode=WAL");
        exec(db_, "PRAGMA synchronous=FULL");
        exec(db_, "BEGIN IMMEDIATE");
        exec(db_, "CREATE TABLE IF NOT EXISTS kv(key TEXT PRIMARY KEY NOT NULL, value INTEGER NOT NULL) WITHOUT ROWID");
        if (version == 0) {
            exec(db_, ("PRAGMA user_version=" + std::to_string(format_version)).c_str());
        }
        exec(db_, "COMMIT");
        if (records && !read) {
            *records = read_all();
        }
    }

    std::map<std::string, int, std::less<>> read_all() {
        std::map<std::string, int, std::less<>> all;
        statement q(db_, "SELECT key, value FROM kv");
        while (q.step()) {
            if (sqlite3_column_type(q.get(), 1) != SQLITE_INTEGER) {
                throw sqlite_failure("a value that is not an integer", true);
            }
            const sqlite3_int64 v = sqlite3_column_int64(q.get(), 1);
            if (v < INT32_MIN || v > INT32_MAX) {
                throw sqlite_failure("a value out of the 32-bit range", true);
            }
            // A key is all its bytes, a zero byte included: "best\0" is not "best".
            const auto* key = reinterpret_cast<const char*>(sqlite3_column_text(q.get(), 0));
            all.emplace(key ? std::string(key, static_cast<std::size_t>(sqlite3_column_bytes(q.get(), 0))) : "",
                        static_cast<int>(v));
        }
        return all;
    }

    void close() {
        if (db_) {
            sqlite3_close_v2(db_);
            db_ = nullptr;
        }
    }

    // Moves the bad file, with its journal files, to the first free `path.corrupt-N`.
    void set_aside(const std::string& why) {
        namespace fs = std::filesystem;
        std::error_code ec;
        std::string aside;
        for (int n = 1; n < 10000; ++n) {
            aside = path_ + ".corrupt-" + std::to_string(n);
            if (!fs::exists(aside, ec)) {
                break;
            }
        }
        fs::rename(path_, aside, ec);
        if (ec) {
            say("key-value store: " + path_ + " is unreadable (" + why + ") and could not be moved aside (" +
                ec.message() + "); starting with an empty store");
            return;
        }
        for (const char* suffix : {"-wal", "-shm", "-journal"}) {
            std::error_code ignored;
            if (fs::exists(path_ + suffix, ignored)) {
                fs::rename(path_ + suffix, aside + suffix, ignored);
            }
        }
        say("key-value store: " + path_ + " is unreadable (" + why + "); kept aside as " + aside +
            ", starting with an empty store");
    }

    std::string path_;
    std::function<void(std::string_view)> log_;
    sqlite3* db_ = nullptr;
};

} // namespace

std::unique_ptr<kv_backend> open_sqlite_store(const std::string& path, std::function<void(std::string_view)> log) {
    return std::make_unique<sqlite_kv_backend>(path, std::move(log));
}

} // namespace wj
