/*
 * Keeps named values per class and object id in one SQLite table, in a file that several
 * installations may share. Calls that touch the store open a connection of their own, which checks
 * or makes the layout before their query runs, and close it on return. Between calls the backend
 * holds only the path, the wait limit and the give-up flag. The writes of one call share a
 * transaction, so a failure part-way undoes them all when the connection closes. A failed open,
 * prepare or step comes out as cloud_failure.
 */
#include "engine/services/cloud_backends.hpp"

#include <sqlite3.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace wj {

namespace {

constexpr int format_version = 1;
// Marks a file as this store's own ("WJCL").
constexpr int file_kind = 0x574A434C;

// While another installation holds the file, wait in short naps: up to the busy timeout, and
// not at all once the store has been told to give up.
struct busy_wait {
    int timeout_ms;
    // Points at the backend's own flag, so a connection already waiting sees it change.
    const std::atomic<bool>* given_up;
};
constexpr int nap_ms = 5;

// SQLite calls this each time it meets a lock, with the number of earlier calls for that same
// wait. Returning 1 tries again and 0 ends the wait with a busy error. With a timeout of 250 ms,
// calls 0 to 49 nap, and call 50 gives up because 50 * 5 reaches 250.
int on_busy(void* data, int naps_so_far) {
    const auto* w = static_cast<const busy_wait*>(data);
    if (w->given_up->load() || naps_so_far * nap_ms >= w->timeout_ms) {
        return 0;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(nap_ms));
    return 1;
}

class connection {
public:
    // Keeps a pointer to `busy` for as long as the connection is open, so the caller's busy_wait
    // must outlive it.
    connection(const std::string& path, const busy_wait& busy) : path_(path) {
        try {
            if (busy.given_up->load()) {
                throw cloud_failure("cloud store: " + path_ + ": given up, the game is closing");
            }
            if (sqlite3_open_v2(path.c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) != SQLITE_OK) {
                fail();
            }
            // Set before prepare_layout(), whose own queries may already meet another
            // installation's lock. The const_cast only fits the void* parameter; on_busy() reads
            // the data as const.
            sqlite3_busy_handler(db_, on_busy, const_cast<busy_wait*>(&busy));
            prepare_layout();
        } catch (...) {
            // The destructor does not run when a constructor throws, so the handle is closed here.
            // SQLite can hand back a handle even from a failed open, and closing a null one does
            // nothing.
            sqlite3_close_v2(db_);
            throw;
        }
    }
    ~connection() { sqlite3_close_v2(db_); }
    connection(const connection&) = delete;
    connection& operator=(const connection&) = delete;

    // A null handle means SQLite could not allocate one, so there is no message to ask it for. The
    // text is copied into the exception before the connection closes.
    [[noreturn]] void fail() const {
        throw cloud_failure("cloud store: " + path_ + ": " + (db_ ? sqlite3_errmsg(db_) : "out of memory"));
    }
    void exec(const char* sql) {
        if (sqlite3_exec(db_, sql, nullptr, nullptr, nullptr) != SQLITE_OK) {
            fail();
        }
    }
    sqlite3* get() const { return db_; }

private:
    // Makes the layout on a new file. Refuses a file of a newer layout, and any SQLite file of
    // something else: the setting may name a file the player keeps for another purpose.
    void prepare_layout() {
        // The usual case: both marks match, and the open costs two reads and no write lock. A new
        // file answers 0 to both and goes on.
        if (number("PRAGMA application_id") == file_kind && number("PRAGMA user_version") == format_version) {
            return;
        }
        // Takes the write lock at once, so two installations opening the same new file take turns.
        // A throw from here on leaves the transaction open, and the close in the constructor rolls
        // it back.
        exec("BEGIN IMMEDIATE");
        // Asked again inside the transaction: another installation may have just made the file.
        const int kind = number("PRAGMA application_id");
        const int version = number("PRAGMA user_version");
        const bool has_fields =
            number("SELECT count(*) FROM sqlite_master WHERE type = 'table' AND name = 'fields'") > 0;
        const bool empty = number("SELECT count(*) FROM sqlite_master") == 0;
        // Files of this store made before it marked its files have no mark but our table.
        const bool ours = kind == file_kind || (kind == 0 && (empty || (version == format_version && has_fields)));
        // Kind 0 with no tables is a new file, and kind 0 with version 1 and a fields table is an
        // old one of ours. Kind 0 with version 0 and some other table is refused, before anything
        // is written to it.
        if (!ours) {
            throw cloud_failure("cloud store: " + path_ +
                                " is a database of something else, not a cloud store; choose another "
                                "cloud.sqlite_file");
        }
        if (version > format_version) {
            throw cloud_failure("cloud store: " + path_ + " has a newer layout (version " + std::to_string(version) +
                                ")");
        }
        // The value column has no declared type, so SQLite keeps integers, reals and text as they
        // were stored, which read() depends on. The primary key is what the ON CONFLICT clauses in
        // add() and put() match.
        exec("CREATE TABLE IF NOT EXISTS fields(class TEXT NOT NULL, object_id TEXT NOT NULL, name TEXT NOT NULL, "
             "value, PRIMARY KEY(class, object_id, name)) WITHOUT ROWID");
        exec(("PRAGMA application_id=" + std::to_string(file_kind)).c_str());
        exec(("PRAGMA user_version=" + std::to_string(format_version)).c_str());
        exec("COMMIT");
        // Must follow COMMIT, as SQLite cannot switch to WAL inside a transaction. The mode stays
        // with the file, so later opens need not set it.
        exec("PRAGMA journal_mode=WAL");
    }

    // Gives the first column of the first row, or 0 when there is no row.
    int number(const char* sql) {
        sqlite3_stmt* q = nullptr;
        if (sqlite3_prepare_v2(db_, sql, -1, &q, nullptr) != SQLITE_OK) {
            fail();
        }
        const int rc = sqlite3_step(q);
        const int value = rc == SQLITE_ROW ? sqlite3_column_int(q, 0) : 0;
        // Finalised before fail() can throw, since nothing else owns the statement.
        sqlite3_finalize(q);
        if (rc != SQLITE_ROW && rc != SQLITE_DONE) {
            fail();
        }
        return value;
    }

    std::string path_;
    sqlite3* db_ = nullptr;
};

// Owns one prepared statement. It must be declared after its connection, so that it is finalised
// before the connection closes.
class statement {
public:
    statement(connection& c, const char* sql) : c_(c) {
        if (sqlite3_prepare_v2(c.get(), sql, -1, &s_, nullptr) != SQLITE_OK) {
            c.fail();
        }
    }
    ~statement() { sqlite3_finalize(s_); }
    statement(const statement&) = delete;
    statement& operator=(const statement&) = delete;

    // Parameter numbers start at 1. SQLITE_TRANSIENT makes SQLite copy the bytes, so `v` need not
    // live until step().
    statement& text(int i, const std::string& v) {
        sqlite3_bind_text(s_, i, v.data(), static_cast<int>(v.size()), SQLITE_TRANSIENT);
        return *this;
    }
    statement& integer(int i, std::int64_t v) {
        sqlite3_bind_int64(s_, i, v);
        return *this;
    }
    // True means a row is ready to read, false that the statement has finished. Any other result
    // throws, a lock wait that ran out included.
    bool step() {
        const int rc = sqlite3_step(s_);
        if (rc == SQLITE_ROW) {
            return true;
        }
        if (rc != SQLITE_DONE) {
            c_.fail();
        }
        return false;
    }
    // A statement that has been stepped refuses new bindings until it is reset, so the write loops
    // call this after every row.
    void reset() {
        sqlite3_reset(s_);
        sqlite3_clear_bindings(s_);
    }
    sqlite3_stmt* get() { return s_; }

private:
    connection& c_;
    sqlite3_stmt* s_ = nullptr;
};

class sqlite_cloud_backend : public cloud_backend {
public:
    // Seconds become whole milliseconds: 0.25 gives 250. busy_ points into this object, so the
    // backend must stay where it was built.
    sqlite_cloud_backend(std::string path, double busy_timeout)
        : path_(std::move(path)), busy_{static_cast<int>(busy_timeout * 1000.0), &given_up_} {}

    cloud_fields read(const std::string& class_name, const secret& object_id) override {
        connection c(path_, busy_);
        statement q(c, "SELECT name, value FROM fields WHERE class = ?1 AND object_id = ?2");
        q.text(1, class_name).text(2, object_id.reveal());
        cloud_fields out;
        // The text pointers SQLite returns last only until the next step, so names and values are
        // copied into `out` within each turn.
        while (q.step()) {
            const auto* name = reinterpret_cast<const char*>(sqlite3_column_text(q.get(), 0));
            cloud_value v;
            switch (sqlite3_column_type(q.get(), 1)) {
            case SQLITE_INTEGER:
                v = static_cast<std::int64_t>(sqlite3_column_int64(q.get(), 1));
                break;
            case SQLITE_FLOAT:
                v = sqlite3_column_double(q.get(), 1);
                break;
            case SQLITE_NULL:
                v = std::monostate{};
                break;
            default: {
                const auto* t = reinterpret_cast<const char*>(sqlite3_column_text(q.get(), 1));
                v = std::string(t ? t : "");
            }
            }
            out.emplace(name ? name : "", std::move(v));
        }
        // An object with no rows arrives here as an empty map.
        return found_or_fail(std::move(out), class_name);
    }

    void add(const std::string& class_name, const secret& object_id,
             const std::map<std::string, std::int64_t>& amounts) override {
        // With nothing to add, the file is neither opened nor created.
        if (amounts.empty()) {
            return;
        }
        connection c(path_, busy_);
        c.exec("BEGIN IMMEDIATE");
        {
            // The store adds to its own current value: nothing read earlier is written back.
            statement up(c, "INSERT INTO fields(class, object_id, name, value) VALUES(?1, ?2, ?3, ?4) "
                            "ON CONFLICT(class, object_id, name) DO UPDATE SET value = value + excluded.value "
                            "WHERE typeof(value) = 'integer'");
            // A missing field is inserted with the amount itself, and a stored 7 plus 5 becomes
            // 12. A field holding text or a real fails the WHERE and stays as it was, without an
            // error.
            for (const auto& [name, amount] : amounts) {
                up.text(1, class_name).text(2, object_id.reveal()).text(3, name).integer(4, amount);
                up.step();
                up.reset();
            }
        }
        c.exec("COMMIT");
    }

    void put(const std::string& class_name, const secret& object_id, const std::map<std::string, std::int64_t>& values,
             const std::map<std::string, std::int64_t>& defaults) override {
        connection c(path_, busy_);
        c.exec("BEGIN IMMEDIATE");
        {
            statement set(c, "INSERT INTO fields(class, object_id, name, value) VALUES(?1, ?2, ?3, ?4) "
                             "ON CONFLICT(class, object_id, name) DO UPDATE SET value = excluded.value");
            for (const auto& [name, v] : values) {
                set.text(1, class_name).text(2, object_id.reveal()).text(3, name).integer(4, v);
                set.step();
                set.reset();
            }
            // Runs after the values, and only fills gaps. With values {a: 9}, defaults {a: 0, b:
            // 5} and a stored b of 2, the result is a = 9 and b = 2.
            statement keep(c, "INSERT OR IGNORE INTO fields(class, object_id, name, value) VALUES(?1, ?2, ?3, ?4)");
            for (const auto& [name, v] : defaults) {
                keep.text(1, class_name).text(2, object_id.reveal()).text(3, name).integer(4, v);
                keep.step();
                keep.reset();
            }
        }
        c.exec("COMMIT");
    }

    // Only sets an atomic flag, so it can be called while another thread is waiting in on_busy().
    // That wait ends at the next check, at most about one nap later. The flag is not lowered
    // again, so later connections throw at once.
    void give_up() override { given_up_.store(true); }

    std::string describe() const override { return "the SQLite cloud store " + path_; }

private:
    std::string path_;
    std::atomic<bool> given_up_{false};
    busy_wait busy_;
};

} // namespace

// Opens nothing yet: a bad path or a foreign file shows up at the first call that connects.
std::unique_ptr<cloud_backend> make_sqlite_cloud_backend(const std::string& path, double busy_timeout_seconds) {
    return std::make_unique<sqlite_cloud_backend>(path, busy_timeout_seconds);
}

} // namespace wj
