#pragma once
// Where the cloud store's records live. Each backend's calls block, are safe from several
// threads at once, and throw cloud_failure; the pooled store runs them on its workers.

#include "game/platform/cloud_store.hpp"

#include <cstdint>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>

namespace wj {

class cloud_failure : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};
/// The store refused our login, or wants one we do not have: a fault of the settings, which
/// the store reports to the log.
class cloud_login_refused : public cloud_failure {
public:
    using cloud_failure::cloud_failure;
};

using cloud_fields = std::map<std::string, cloud_value, std::less<>>;

/// A record with no fields is no record: every backend reports it the same way.
inline cloud_fields found_or_fail(cloud_fields fields, const std::string& class_name) {
    if (fields.empty()) {
        throw cloud_failure("cloud store: no record of class " + class_name + " with that identifier");
    }
    return fields;
}

class cloud_backend {
public:
    virtual ~cloud_backend() = default;
    /// Every field of the record; throws when there is no such record or the store is down.
    virtual cloud_fields read(const std::string& class_name, const secret& object_id) = 0;
    /// Adds each amount to the store's own current value, atomically (a missing field starts
    /// from 0; a field that holds no integer is left alone).
    virtual void add(const std::string& class_name, const secret& object_id,
                     const std::map<std::string, std::int64_t>& amounts) = 0;
    /// Creates the record when missing; sets `values`, and `defaults` only where absent.
    virtual void put(const std::string& class_name, const secret& object_id,
                     const std::map<std::string, std::int64_t>& values,
                     const std::map<std::string, std::int64_t>& defaults) = 0;
    /// From now on every call fails at once, those under way included (the game is closing).
    virtual void give_up() = 0;
    /// Names the store in messages (never a record's identifier).
    virtual std::string describe() const = 0;
};

/// Records in a SQLite file, each field a row; increments are one UPDATE each, so installations
/// sharing the file never lose a count.
std::unique_ptr<cloud_backend> make_sqlite_cloud_backend(const std::string& path, double busy_timeout_seconds);

/// The browser's page only: the same records in IndexedDB, one entry a field, each change merged
/// into what every tab has stored; a record only `old_file` (an earlier page's SQLite file)
/// holds is moved over at its first read.
std::unique_ptr<cloud_backend> make_browser_cloud_backend(const std::string& old_file);

struct redis_address {
    std::string host = "127.0.0.1";
    int port = 6379;
    /// Connecting, and each command after, gives up after this long.
    double timeout_seconds = 1.0;
    /// The login right after connecting: none without a password; the default user without a
    /// user name.
    std::string user;
    secret password;
};

/// Records as Redis hashes under "class:objectid"; increments are HINCRBY, shared by every
/// installation that reaches the server.
std::unique_ptr<cloud_backend> make_redis_cloud_backend(const redis_address& address);

} // namespace wj
