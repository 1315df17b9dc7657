#include "engine/store/sqlite_store.hpp"

#include <sqlite3.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <iterator>
#include <optional>
#include <stdexcept>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace wj {

namespace {

// The layout of the file; a newer game that changes it raises the number, and an older game
// reads such a file but never writes it.
constexpr int format_version = 1;

// How long a start waits for another program's lock before playing on without the file, and
// how long the writer waits before it tries again later.
constexpr int load_busy_ms = 1000;
constexpr int save_busy_ms = 2000;

const char* const not_kept = "records will not be kept this session while it stays so (trying again in the background)";

enum class fault {
    /// The file cannot be read as our store: set aside.
    bad_file,
    /// Another connection holds a lock.
    busy,
    /// Anything else: missing rights, a read-only medium, an I/O error.
    other,
};

struct sqlite_failure : std::runtime_error {
    sqlite_failure(const std::string& what, fault f) : std::runtime_error(what), kind(f) {}
    fault kind;
};

fault fault_of(int rc) {
    switch (rc & 0xff) {
    case SQLITE_NOTADB:
    case SQLITE_CORRUPT:
    case SQLITE_FORMAT:
        return fault::bad_file;
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
        return fault::busy;
    default:
        return fault::other;
    }
}

// SQLite says "disk I/O error" or "database or disk is full" where the player's disk is simply
// full: named as such.
std::string why(sqlite3* db, int rc) {
    if ((rc & 0xff) == SQLITE_FULL || (db && sqlite3_system_errno(db) == ENOSPC)) {
        return "the disk is full";
    }
    return db ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
}

[[noreturn]] void fail(sqlite3* db, int rc) {
    throw sqlite_failure(why(db, rc), fault_of(rc));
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
    if (const int rc = sqlite3_exec(db, sql, nullptr, nullptr, nullptr); rc != SQLITE_OK) {
        fail(db, rc);
    }
}

int user_version(statement& q) {
    const int version = q.step() ? sqlite3_column_int(q.get(), 0) : 0;
    // Done with it, so it holds no read of the file open.
    q.reset();
    return version;
}

int user_version(sqlite3* db) {
    statement q(db, "PRAGMA user_version");
    return user_version(q);
}

// The statements a connection runs again and again, each prepared on first use and kept until
// the connection closes: compiling their SQL anew at every save was about a fifth of the save's
// processor time. SQLite compiles a kept statement again by itself when another connection
// changes the file's tables.
enum class kept_sql { begin, user_version, create_table, put, read, commit, count };

// In the order of kept_sql.
constexpr const char* kept_sql_text[] = {
    "BEGIN IMMEDIATE",
    "PRAGMA user_version",
    "CREATE TABLE IF NOT EXISTS kv(key TEXT PRIMARY KEY NOT NULL, value INTEGER NOT NULL) WITHOUT ROWID",
    // Only these keys are written, and none is deleted: what another copy of the game saved
    // meanwhile stays. A best keeps the larger value, whoever saves last, and a value this game
    // cannot read is never written over.
    ("INSERT INTO kv(key, value) VALUES(?1, ?2) ON CONFLICT(key) DO UPDATE SET value = excluded.value WHERE "
     "typeof(value) = 'integer' AND value BETWEEN -2147483648 AND 2147483647 AND NOT (?3 AND value > excluded.value)"),
    "SELECT key, value FROM kv",
    "COMMIT",
};
static_assert(std::size(kept_sql_text) == static_cast<std::size_t>(kept_sql::count));

// A key comes from the file: shown short and printable.
std::string printable(std::string_view text) {
    std::string out;
    for (const unsigned char c : text.substr(0, 64)) {
        if (c >= 0x20 && c < 0x7f && c != '"' && c != '\\') {
            out += static_cast<char>(c);
        } else {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02x", c);
            out += hex;
        }
    }
    if (text.size() > 64) {
        out += "...";
    }
    return out;
}

const char* kind_of_value(int type) {
    switch (type) {
    case SQLITE_FLOAT:
        return "a real number";
    case SQLITE_TEXT:
        return "text";
    case SQLITE_BLOB:
        return "bytes";
    case SQLITE_NULL:
        return "empty";
    default:
        return "an integer beyond 32 bits";
    }
}

// SQLite reads a path given as a URI only with '%', '?' and '#' escaped.
std::string file_uri(const std::string& path, const char* query) {
    std::string uri = "file:";
    for (const char c : path) {
        if (c == '%' || c == '?' || c == '#') {
            char hex[4];
            std::snprintf(hex, sizeof hex, "%%%02X", static_cast<unsigned char>(c));
            uri += hex;
        } else {
            uri += c;
        }
    }
    return uri + "?" + query;
}

// Which file a path names: a file deleted and made again, or replaced by another, is another.
struct file_id {
    dev_t device = 0;
    ino_t inode = 0;
    bool operator==(const file_id&) const = default;
};

// The files SQLite opens beside the store: its rollback journal, and the log and shared memory
// of the write-ahead mode that earlier versions of the game used.
constexpr const char* companions[] = {"-journal", "-wal", "-shm"};

// Why `path` may not be opened as one of the store's files: "" when it is missing or a regular
// file of its own. A link is never followed, so a crafted data folder cannot make the game write
// elsewhere.
std::string not_a_plain_file(const std::string& path) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) {
        return errno == ENOENT ? "" : path + ": " + std::generic_category().message(errno);
    }
    if (S_ISREG(st.st_mode)) {
        return "";
    }
    const char* what = S_ISLNK(st.st_mode)   ? "a symbolic link"
                       : S_ISDIR(st.st_mode) ? "a folder"
                                             : "a device or other special file";
    return path + " is " + what + ", not a file of the data folder";
}

class sqlite_kv_backend : public kv_backend {
public:
    sqlite_kv_backend(std::string path, std::function<void(std::string_view)> log,
                      std::function<void(std::string_view)> save_log, store_keeping keeping)
        : path_(std::move(path)), log_(std::move(log)), save_log_(std::move(save_log)), keeping_(keeping) {}
    ~sqlite_kv_backend() override { close(); }

    kv_loaded load() override {
        if (const std::string refused = refusal(); !refused.empty()) {
            say("key-value store: " + refused + "; it is not opened, and " + not_kept);
            return {{}, kv_access::retry};
        }
        namespace fs = std::filesystem;
        std::error_code ec;
        const fs::file_status status = fs::status(path_, ec);
        if (status.type() == fs::file_type::not_found) {
            // A first start: the file is made by the first save.
            return {};
        }
        if (ec || status.type() != fs::file_type::regular) {
            say("key-value store: cannot open " + path_ + ": " + (ec ? ec.message() : "not a file") + "; " + not_kept);
            return {{}, kv_access::retry};
        }
        id_ = identity();
        if (const std::uintmax_t size = stored_bytes(); size > max_store_file_bytes) {
            say("key-value store: " + path_ + " holds " + std::to_string(size) + " bytes, more than the " +
                std::to_string(max_store_file_bytes) +
                " a store may; it is left untouched and records will not be kept this session");
            return {{}, kv_access::read_only};
        }

        try {
            open(SQLITE_OPEN_READWRITE, load_busy_ms);
            // A save writes its journal beside the file: a folder that takes no new file (a
            // read-only medium, an immutable folder) cannot take a save either.
            kv_loaded loaded = read_checked(sqlite3_db_readonly(db_, "main") == 1 || !folder_takes_files());
            close();
            known_ = loaded.values;
            return loaded;
        } catch (const sqlite_failure& e) {
            close();
            if (e.kind == fault::bad_file) {
                // A bad file that cannot be moved is never written over either.
                return {{}, set_aside(e.what()) ? kv_access::writable : kv_access::read_only};
            }
            if (e.kind == fault::busy) {
                say("key-value store: " + path_ + " is locked by another program (" + e.what() + "); " + not_kept);
                return {{}, kv_access::retry};
            }
            // A read-only medium where SQLite cannot make its shared-memory file: read the file as
            // it stands. This never judges the file bad: what cannot be read is simply not used.
            if (auto values = read_unchanging()) {
                say("key-value store: " + path_ + " can be read but not written (" + e.what() + "); " + not_kept);
                known_ = *values;
                return {std::move(*values), kv_access::retry};
            }
            say("key-value store: cannot open " + path_ + ": " + e.what() + "; " + not_kept);
            return {{}, kv_access::retry};
        }
    }

    void save(const kv_values& changes, const kv_merge_rules& rules) override {
        try {
            if (const std::string refused = refusal(); !refused.empty()) {
                throw sqlite_failure(refused, fault::other);
            }
            if (db_ && moved()) {
                // The connection of the last save holds a file that is no longer the store.
                close();
            }
            const bool made_anew = !identity();
            if (!db_) {
                open(SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, save_busy_ms);
                // A rollback journal with full syncs: a crash or a kill at any moment leaves
                // either the old records or the new ones, and the journal is gone once a save is
                // over, so no log outlives a save to be applied to a file that took its place.
                // A store for this session only keeps the journal but not the syncs.
                exec(db_, "PRAGMA journal_mode=DELETE");
                exec(db_,
                     keeping_ == store_keeping::past_a_crash ? "PRAGMA synchronous=FULL" : "PRAGMA synchronous=OFF");
            }
            write(changes, rules, made_anew);
        } catch (const sqlite_failure& e) {
            close();
            throw std::runtime_error(path_ + ": " + e.what());
        }
    }

private:
    void say(const std::string& line) {
        if (log_) {
            log_(line);
        }
    }
    // From the writer's thread, where the game's log must not be touched.
    void say_from_save(const std::string& line) {
        if (save_log_) {
            save_log_(line);
        } else {
            std::fprintf(stderr, "%s\n", line.c_str());
        }
    }

    // Why the store or one of its companions may not be opened: "" when none is in the way.
    std::string refusal() const {
        std::string refused = not_a_plain_file(path_);
        for (const char* suffix : companions) {
            if (refused.empty()) {
                refused = not_a_plain_file(path_ + suffix);
            }
        }
        return refused;
    }

    bool folder_takes_files() const {
        const std::filesystem::path folder = std::filesystem::path(path_).parent_path();
        return ::access(folder.empty() ? "." : folder.c_str(), W_OK) == 0;
    }

    std::optional<file_id> identity() const {
        struct stat st {};
        if (::lstat(path_.c_str(), &st) != 0) {
            return std::nullopt;
        }
        return file_id{st.st_dev, st.st_ino};
    }

    std::uintmax_t stored_bytes() const {
        std::uintmax_t total = 0;
        for (const char* suffix : {"", "-wal"}) {
            std::error_code ec;
            const std::uintmax_t size = std::filesystem::file_size(path_ + suffix, ec);
            if (!ec) {
                total += size;
            }
        }
        return total;
    }

    // The file is opened through the real path of its folder, so that SQLite may refuse to follow
    // a link anywhere in what remains: the data folder itself may be a link, its files may not.
    void open(int flags, int busy_ms, const char* query = nullptr) {
        namespace fs = std::filesystem;
        std::error_code ec;
        const fs::path given(path_);
        fs::path folder = fs::canonical(given.parent_path().empty() ? fs::path(".") : given.parent_path(), ec);
        if (ec) {
            throw sqlite_failure("its folder cannot be found: " + ec.message(), fault::other);
        }
        const std::string real = (folder / given.filename()).string();
        const std::string name = query ? file_uri(real, query) : real;
        flags |= SQLITE_OPEN_NOFOLLOW | (query ? SQLITE_OPEN_URI : 0);
        if (const int rc = sqlite3_open_v2(name.c_str(), &db_, flags, nullptr); rc != SQLITE_OK) {
            sqlite_failure failure(why(db_, rc), fault_of(rc));
            close();
            throw failure;
        }
        sqlite3_extended_result_codes(db_, 1);
        sqlite3_busy_timeout(db_, busy_ms);
    }

    kv_loaded read_checked(bool read_only_file) {
        const int version = user_version(db_);
        {
            // The full check: the quick one does not look at the order of a table's keys, and a
            // table whose keys are out of order reads as empty without an error.
            statement check(db_, "PRAGMA integrity_check");
            const unsigned char* verdict = check.step() ? sqlite3_column_text(check.get(), 0) : nullptr;
            if (!verdict || std::string_view(reinterpret_cast<const char*>(verdict)) != "ok") {
                throw sqlite_failure("the database is damaged", fault::bad_file);
            }
        }
        if (version > format_version) {
            // Its layout may differ; what reads as our table is used, nothing is written.
            kv_values values;
            try {
                values = read_values(true);
            } catch (const sqlite_failure&) {
                values.clear();
            }
            say("key-value store: " + path_ + " was written by a newer version of the game (format " +
                std::to_string(version) + ", this one writes " + std::to_string(format_version) +
                "); it is used read-only and records will not be kept this session");
            return {std::move(values), kv_access::read_only};
        }
        kv_values values = read_values(true);
        if (read_only_file) {
            say("key-value store: " + path_ + " can be read but not written; " + std::string(not_kept));
            return {std::move(values), kv_access::retry};
        }
        return {std::move(values), kv_access::writable};
    }

    std::optional<kv_values> read_unchanging() {
        try {
            open(SQLITE_OPEN_READONLY, load_busy_ms, "immutable=1");
            if (user_version(db_) > format_version) {
                close();
                return std::nullopt;
            }
            kv_values values = read_values(true);
            close();
            return values;
        } catch (const sqlite_failure&) {
            close();
            return std::nullopt;
        }
    }

    bool has_table() {
        // Asked the way every later statement asks: SQLite finds its tables by its own rules (a
        // catalogue row spelled "kV" or "tAble" still names this table), so the catalogue is not
        // read here by hand.
        sqlite3_stmt* probe = nullptr;
        const int rc = sqlite3_prepare_v2(db_, "SELECT key, value FROM kv", -1, &probe, nullptr);
        sqlite3_finalize(probe);
        if (rc == SQLITE_OK) {
            return true;
        }
        const std::string why = sqlite3_errmsg(db_);
        if (why.rfind("no such table", 0) == 0) {
            return false;
        }
        // A table that is there but cannot be read as ours (other columns, a damaged catalogue).
        throw sqlite_failure(why, fault::bad_file);
    }

    // Every record that reads as a 32-bit integer; none in a file without the table yet. The
    // others are left out of play, and saves never write over them (write()); `tell` says so
    // once for each, at the start.
    // `table_known`: the table is there (a save made it if need be).
    kv_values read_values(bool tell, kv_keys* present = nullptr, bool table_known = false) {
        kv_values all;
        if (!table_known && !has_table()) {
            return all;
        }
        statement& q = kept(kept_sql::read);
        while (q.step()) {
            const auto* key_text = reinterpret_cast<const char*>(sqlite3_column_text(q.get(), 0));
            const std::string key(key_text ? key_text : "", static_cast<std::size_t>(sqlite3_column_bytes(q.get(), 0)));
            const int type = sqlite3_column_type(q.get(), 1);
            const sqlite3_int64 v = sqlite3_column_int64(q.get(), 1);
            if (present) {
                present->insert(key);
            }
            if (type != SQLITE_INTEGER || v < INT32_MIN || v > INT32_MAX) {
                if (tell) {
                    say("key-value store: " + path_ + ": the record \"" + printable(key) + "\" holds " +
                        kind_of_value(type) +
                        ", not a 32-bit integer; the game plays without it and never writes over it");
                }
                continue;
            }
            all.emplace(key, static_cast<int>(v));
        }
        q.reset();
        return all;
    }

    // `made_anew`: the path held no file, so it gets every record this session knows (a store
    // deleted while the game ran comes back whole). `replaced`: it holds another file than the one
    // this session read, which keeps its own records but for this session's changes since its
    // last save, the larger best, and the records it lacks.
    void write(const kv_values& changes, const kv_merge_rules& rules, bool made_anew) {
        const bool deleted = made_anew && id_;
        run(kept_sql::begin);
        bool replaced = false;
        try {
            // Under the write lock, the file this connection holds is the one at the path (else
            // the next try opens the one that took its place), and it is compared with the file
            // this session last read or wrote.
            if (moved()) {
                throw sqlite_failure("moved or replaced while it was being opened", fault::other);
            }
            const std::optional<file_id> now = identity();
            replaced = !made_anew && now && id_ && *now != *id_;
            const int version = user_version(kept(kept_sql::user_version));
            if (version > format_version) {
                throw sqlite_failure("written by a newer version of the game since it was opened", fault::other);
            }
            run(kept_sql::create_table);
            if (version == 0) {
                exec(db_, ("PRAGMA user_version=" + std::to_string(format_version)).c_str());
            }
            kv_keys present;
            kv_values stored = read_values(false, &present, true);
            kv_values puts = changes;
            if (made_anew || replaced) {
                for (const auto& [key, value] : known_) {
                    const bool best = rules.never_lower.count(key) != 0;
                    if (present.count(key) == 0 || best) {
                        auto [it, added] = puts.emplace(key, value);
                        if (!added && best) {
                            it->second = std::max(it->second, value);
                        }
                    }
                }
            }
            // A put that would leave its record as it stands is not run: a save that changes
            // nothing on the file writes nothing, and its commit costs no journal and no sync.
            std::erase_if(puts,
                          [&](const auto& put) { return leaves_as_is(put.first, put.second, stored, present, rules); });
            if (!puts.empty()) {
                statement& put = kept(kept_sql::put);
                for (const auto& [key, value] : puts) {
                    sqlite3_bind_text(put.get(), 1, key.data(), static_cast<int>(key.size()), SQLITE_TRANSIENT);
                    sqlite3_bind_int64(put.get(), 2, value);
                    sqlite3_bind_int(put.get(), 3, rules.never_lower.count(key) ? 1 : 0);
                    put.step();
                    put.reset();
                }
                stored = read_values(false, nullptr, true);
            }
            run(kept_sql::commit);
            known_ = std::move(stored);
            id_ = now;
        } catch (...) {
            sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
            throw;
        }
        if (deleted) {
            say_from_save("key-value store: " + path_ +
                          " was deleted while the game ran; it is written anew with the " +
                          std::to_string(known_.size()) + " record(s) this session knows");
        } else if (replaced) {
            say_from_save("key-value store: " + path_ +
                          " was replaced by another file while the game ran; its records are kept, with this "
                          "session's changes and the larger best merged in");
        }
    }

    // True when writing `value` under `key` would change nothing, by the put statement's own
    // rules: the record holds it already, holds a larger best, or holds what this game cannot
    // read (never written over). `stored` and `present` are the file's records and keys now.
    static bool leaves_as_is(const std::string& key, int value, const kv_values& stored, const kv_keys& present,
                             const kv_merge_rules& rules) {
        if (present.count(key) == 0) {
            return false;
        }
        const auto it = stored.find(key);
        if (it == stored.end()) {
            return true;
        }
        return it->second == value || (rules.never_lower.count(key) != 0 && it->second > value);
    }

    // True once the file this connection opened is no longer at the path: deleted, renamed, or
    // another moved into its place.
    bool moved() const {
        int has_moved = 0;
        return sqlite3_file_control(db_, "main", SQLITE_FCNTL_HAS_MOVED, &has_moved) == SQLITE_OK && has_moved != 0;
    }

    // The connection's statement for `which`, reset: one left half-run by a failure starts over.
    statement& kept(kept_sql which) {
        std::unique_ptr<statement>& slot = kept_[static_cast<std::size_t>(which)];
        if (!slot) {
            slot = std::make_unique<statement>(db_, kept_sql_text[static_cast<std::size_t>(which)]);
        }
        slot->reset();
        return *slot;
    }
    // Runs a statement that returns no rows.
    void run(kept_sql which) {
        statement& s = kept(which);
        s.step();
        s.reset();
    }

    void close() {
        for (auto& slot : kept_) {
            slot.reset();
        }
        if (db_) {
            sqlite3_close_v2(db_);
            db_ = nullptr;
        }
    }

    // Moves the bad file, with its journal files, to the first free `path.corrupt-N`.
    bool set_aside(const std::string& why) {
        namespace fs = std::filesystem;
        std::error_code ec;
        std::string aside;
        for (int n = 1; n < 10000; ++n) {
            aside = path_ + ".corrupt-" + std::to_string(n);
            if (!fs::exists(fs::symlink_status(aside, ec))) {
                break;
            }
        }
        fs::rename(path_, aside, ec);
        if (ec) {
            say("key-value store: " + path_ + " is unreadable (" + why + ") and could not be moved aside (" +
                ec.message() + "); records will not be kept this session");
            return false;
        }
        id_.reset();
        for (const char* suffix : companions) {
            std::error_code ignored;
            if (fs::exists(fs::symlink_status(path_ + suffix, ignored))) {
                fs::rename(path_ + suffix, aside + suffix, ignored);
            }
        }
        say("key-value store: " + path_ + " is unreadable (" + why + "); kept aside as " + aside +
            ", starting with an empty store");
        return true;
    }

    std::string path_;
    std::function<void(std::string_view)> log_;
    std::function<void(std::string_view)> save_log_;
    store_keeping keeping_;
    sqlite3* db_ = nullptr;
    std::unique_ptr<statement> kept_[static_cast<std::size_t>(kept_sql::count)];
    // The file last read or written, and every readable record it held then.
    std::optional<file_id> id_;
    kv_values known_;
};

} // namespace

std::unique_ptr<kv_backend> open_sqlite_store(const std::string& path, std::function<void(std::string_view)> log,
                                              std::function<void(std::string_view)> save_log, store_keeping keeping) {
    return std::make_unique<sqlite_kv_backend>(path, std::move(log), std::move(save_log), keeping);
}

} // namespace wj
