#pragma once
// The cloud object store and its task system: records of a class, fetched by object identifier
// as asynchronous tasks. Fetches complete, and continuations run, on worker threads of the
// store's own, never on the main thread.

#include "platform/service_settings.hpp"
#include "platform/service_slot.hpp"

#include <cstdint>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

namespace wj {

/// A field's value as the store holds it: null, an integer, a real number or a text.
using cloud_value = std::variant<std::monostate, std::int64_t, double, std::string>;

/// One fetched record. It belongs to whoever holds it; it is not shared between threads.
class cloud_record {
public:
    /// Applies the increments to the store's own current values; runs in the background.
    using saver = std::function<void(const std::string& class_name, const secret& object_id,
                                     std::map<std::string, std::int64_t> increments)>;

    cloud_record(std::string class_name, secret object_id, std::map<std::string, cloud_value, std::less<>> fields,
                 saver save)
        : class_name_(std::move(class_name)), object_id_(std::move(object_id)), fields_(std::move(fields)),
          save_(std::move(save)) {}

    const std::string& class_name() const { return class_name_; }
    const secret& object_id() const { return object_id_; }

    /// The field as a 32-bit signed integer; nothing when it is missing, null, not an integer
    /// or out of range.
    std::optional<std::int32_t> get_int(std::string_view field) const {
        auto it = fields_.find(field);
        if (it == fields_.end()) {
            return std::nullopt;
        }
        const auto* v = std::get_if<std::int64_t>(&it->second);
        if (v == nullptr || *v < std::numeric_limits<std::int32_t>::min() ||
            *v > std::numeric_limits<std::int32_t>::max()) {
            return std::nullopt;
        }
        return static_cast<std::int32_t>(*v);
    }
    /// The raw value, or null when the record has no such field.
    const cloud_value* field(std::string_view name) const {
        auto it = fields_.find(name);
        return it == fields_.end() ? nullptr : &it->second;
    }

    /// Remembers an increment; the store applies it to its own current value when the record
    /// is saved. The fetched value seen here does not change.
    void increment(std::string_view field, std::int64_t amount = 1) {
        auto it = increments_.find(field);
        if (it == increments_.end()) {
            increments_.emplace(std::string(field), amount);
        } else {
            it->second += amount;
        }
    }
    const std::map<std::string, std::int64_t, std::less<>>& pending_increments() const { return increments_; }

    /// Hands the remembered increments to the store, which writes them in the background; the
    /// outcome is not reported.
    void save_in_background() {
        std::map<std::string, std::int64_t> out(increments_.begin(), increments_.end());
        increments_.clear();
        if (save_) {
            save_(class_name_, object_id_, std::move(out));
        }
    }

private:
    std::string class_name_;
    secret object_id_;
    std::map<std::string, cloud_value, std::less<>> fields_;
    std::map<std::string, std::int64_t, std::less<>> increments_;
    saver save_;
};

/// How a fetch ended: a record, or a failure saying why (no network, no such record, any error
/// of the store).
struct fetch_outcome {
    std::shared_ptr<cloud_record> record;
    std::string failure;

    bool ok() const { return record != nullptr; }
};

/// A fetch in flight. The store completes it once, on one of its workers.
class fetch_task {
public:
    using continuation = std::function<void(const fetch_outcome&)>;

    virtual ~fetch_task() = default;

    /// Runs `next` once the fetch has completed, with the record or the failure, on a worker
    /// thread (also when the fetch has already completed).
    virtual void continue_with(continuation next) = 0;
    virtual bool completed() const = 0;
    /// Blocks at most `seconds`; true once completed. For tools and tests: the game never waits.
    virtual bool wait_for(double seconds) const = 0;
    /// The outcome, once completed; reading it before is a fault.
    virtual const fetch_outcome& outcome() const = 0;
};

class cloud_store {
public:
    virtual ~cloud_store() = default;
    /// Starts fetching one record; returns at once. Never blocks for long: a store that is
    /// down completes the task with a failure.
    virtual std::shared_ptr<fetch_task> fetch(std::string_view class_name, const secret& object_id) = 0;
};

namespace detail {
inline constexpr service_slot<cloud_store> cloud_store_slot{"the cloud object store"};
}

/// The installed cloud store. The engine installs one at start-up; tests install fakes.
inline cloud_store& cloud_object_store() {
    return detail::cloud_store_slot.get();
}
inline void install_cloud_store(cloud_store* store) {
    detail::cloud_store_slot.install(store);
}

/// The records of one class.
class cloud_query {
public:
    cloud_query(cloud_store& store, std::string class_name) : store_(&store), class_name_(std::move(class_name)) {}
    const std::string& class_name() const { return class_name_; }
    std::shared_ptr<fetch_task> fetch(const secret& object_id) const { return store_->fetch(class_name_, object_id); }

private:
    cloud_store* store_;
    std::string class_name_;
};

/// A query over `class_name` in the installed store.
inline cloud_query query_class(std::string_view class_name) {
    return cloud_query(cloud_object_store(), std::string(class_name));
}

} // namespace wj
