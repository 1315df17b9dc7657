#include "engine/services/pooled_cloud_store.hpp"
#include "engine/services/service_config.hpp"
#include "engine/services/service_host.hpp"
#include "tests/support/loopback_servers.hpp"
#include "tests/support/paths.hpp"

#include <sqlite3.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <latch>
#include <mutex>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <unistd.h>
#include <utility>
#include <vector>

namespace wj {
namespace {

namespace fs = std::filesystem;

const std::string counter_class = "quillbramble2";

fs::path fresh_dir(const std::string& name) {
    const fs::path dir = testing::scratch_file("cloud", name);
    fs::remove_all(dir);
    fs::create_directories(dir);
    return dir;
}

std::optional<int> redis_port() {
    const char* p = std::getenv("WJ_REDIS_PORT");
    if (p == nullptr || *p == '\0') {
        return std::nullopt;
    }
    return std::atoi(p);
}

// A settings set for one backend; Redis tests need the server tools/with-services starts.
struct backend_case {
    std::string name;
    service_config cfg;
    fs::path dir;
};

backend_case make_case(const std::string& backend, const std::string& test) {
    backend_case c{backend, default_service_config(), fresh_dir(test + "_" + backend)};
    c.cfg.cloud.backend = backend;
    c.cfg.cloud.workers = 1;
    if (auto port = redis_port()) {
        c.cfg.cloud.redis_port = *port;
    }
    // One record per run, so runs against a shared server do not meet.
    std::string id = "T" + std::to_string(::getpid()) + "000000000";
    c.cfg.ids.counter_object_id = secret(id.substr(0, 10));
    return c;
}

class CloudCounter : public ::testing::TestWithParam<std::string> {
protected:
    void SetUp() override {
        if (GetParam() == "redis") {
            if (!redis_port()) {
                GTEST_SKIP() << "WJ_REDIS_PORT is not set (tools/with-services starts a Redis server)";
            }
            auto probe = open_cloud_store(make_case("redis", "probe").cfg, "");
            auto t = probe->fetch("probe", secret("nothing"));
            t->wait_for(5.0);
            if (t->outcome().failure.find("cannot reach") != std::string::npos) {
                GTEST_SKIP() << "nothing answers on WJ_REDIS_PORT: " << t->outcome().failure;
            }
        }
    }
};

std::optional<std::int64_t> total_calls(const backend_case& c) {
    auto store = open_cloud_store(c.cfg, c.dir.string());
    const cloud_fields f = store->backend().read(counter_class, c.cfg.ids.counter_object_id);
    const auto* v = std::get_if<std::int64_t>(&f.at("TotalCalls"));
    return v ? std::optional<std::int64_t>(*v) : std::nullopt;
}

// Installations counting themselves at once, each with its own connection to the store: the
// count rises by exactly one for each of them.
TEST_P(CloudCounter, TwoHundredInstallationsRaiseTheCountByTwoHundred) {
    backend_case c = make_case(GetParam(), "count");
    std::ostringstream out, err;
    ASSERT_EQ(create_counter(c.cfg, c.dir.string(), "10", out, err), 0) << err.str();
    const std::int64_t before = total_calls(c).value();

    constexpr int installations = 200;
    std::latch start(installations);
    std::atomic<int> counted{0}, failed{0};
    std::vector<std::thread> threads;
    for (int i = 0; i < installations; ++i) {
        threads.emplace_back([&] {
            auto store = open_cloud_store(c.cfg, c.dir.string());
            start.arrive_and_wait();
            auto task = cloud_query(*store, counter_class).fetch(c.cfg.ids.counter_object_id);
            task->continue_with([&](const fetch_outcome& o) {
                if (!o.ok()) {
                    ++failed;
                    return;
                }
                const auto a = o.record->get_int("TotalCalls");
                const auto b = o.record->get_int("AppFlyerCalls");
                if (!a || !b || *b != 10) {
                    ++failed;
                    return;
                }
                o.record->increment("TotalCalls", 1);
                o.record->save_in_background();
                ++counted;
            });
            task->wait_for(30.0);
            // Two hundred writers take turns at one file: the wait for a turn can outlast the
            // second that closing grants, so this installation waits for its save.
            store->wait_idle();
        });
    }
    for (auto& t : threads) {
        t.join();
    }
    EXPECT_EQ(failed.load(), 0);
    EXPECT_EQ(counted.load(), installations);
    EXPECT_EQ(total_calls(c).value(), before + installations);
}

INSTANTIATE_TEST_SUITE_P(Backends, CloudCounter, ::testing::Values("sqlite", "redis"),
                         [](const ::testing::TestParamInfo<std::string>& p) { return p.param; });

// What the store holds against what reading it as a 32-bit integer gives.
TEST(CloudRecord, OnlyWholeNumbersIn32BitsReadAsIntegers) {
    const fs::path dir = fresh_dir("fields");
    const std::string file = (dir / "cloud.sqlite").string();
    auto backend = make_sqlite_cloud_backend(file, 1.0);
    const secret id("AbCdE12345");
    backend->put(counter_class, id, {{"present", 1}}, {});

    struct row {
        const char* field;
        const char* sql_value; // null: the field is missing
        std::optional<std::int32_t> expect;
    };
    const row rows[] = {
        {"zero", "0", 0},
        {"lowest", "-2147483648", INT32_MIN},
        {"highest", "2147483647", INT32_MAX},
        {"above", "2147483648", std::nullopt},
        {"below", "-2147483649", std::nullopt},
        {"null", "NULL", std::nullopt},
        {"text", "'12'", std::nullopt},
        {"real", "20.0", std::nullopt},
        {"missing", nullptr, std::nullopt},
    };
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(file.c_str(), &db), SQLITE_OK);
    for (const auto& r : rows) {
        if (r.sql_value != nullptr) {
            const std::string sql = "INSERT INTO fields VALUES('" + counter_class + "', 'AbCdE12345', '" + r.field +
                                    "', " + r.sql_value + ")";
            ASSERT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK) << sql;
        }
    }
    sqlite3_close(db);

    pooled_cloud_store store(std::move(backend), 1);
    auto task = cloud_query(store, counter_class).fetch(id);
    ASSERT_TRUE(task->wait_for(10.0));
    ASSERT_TRUE(task->outcome().ok()) << task->outcome().failure;
    for (const auto& r : rows) {
        SCOPED_TRACE(r.field);
        EXPECT_EQ(task->outcome().record->get_int(r.field), r.expect);
    }
}

// The increment is the store's to apply: the record's own value stays what was fetched, and
// the saved count is the store's current one plus the increment.
TEST(CloudRecord, IncrementAppliesToTheStoresCurrentValue) {
    const fs::path dir = fresh_dir("increment");
    pooled_cloud_store store(make_sqlite_cloud_backend((dir / "cloud.sqlite").string(), 1.0), 1);
    const secret id("AbCdE12345");
    store.backend().put(counter_class, id, {{"TotalCalls", 20}}, {});
    auto task = cloud_query(store, counter_class).fetch(id);
    ASSERT_TRUE(task->wait_for(10.0));
    auto record = task->outcome().record;
    ASSERT_TRUE(record);
    // Another installation counts itself meanwhile.
    store.backend().add(counter_class, id, {{"TotalCalls", 1}});
    record->increment("TotalCalls");
    EXPECT_EQ(record->get_int("TotalCalls"), 20);
    record->save_in_background();
    store.wait_idle();
    EXPECT_EQ(std::get<std::int64_t>(store.backend().read(counter_class, id).at("TotalCalls")), 22);
}

redis_address loopback(int port, double timeout, std::string user = {}, std::string password = {}) {
    redis_address at;
    at.port = port;
    at.timeout_seconds = timeout;
    at.user = std::move(user);
    at.password = secret(std::move(password));
    return at;
}

// Every line the store logged, from whichever thread.
struct log_lines {
    std::mutex mutex;
    std::vector<std::string> lines;
    std::function<void(std::string_view)> sink() {
        return [this](std::string_view l) {
            std::lock_guard lock(mutex);
            lines.emplace_back(l);
        };
    }
};

// A store that cannot answer fails the fetch, and the continuation hears of it on a worker.
// A login the server refuses, or one it wants and does not get, is a fault of the settings and
// the one failure that goes to the log; no message shows the password or the record's
// identifier.
TEST(CloudStore, StoreThatIsDownFailsTheFetch) {
    const fs::path dir = fresh_dir("down");
    std::ofstream(dir / "garbage.sqlite") << std::string(4096, 'x');
    const secret id("AbCdE12345");
    const testing::silent_server silent;
    const testing::redis_with_login guarded;
    const int guarded_port = guarded.port().value_or(1);
    const std::string wrong = "Wr0ngPass";
    struct row {
        const char* name;
        std::unique_ptr<cloud_backend> backend;
        const char* says;
        bool logged;
        bool needs_guarded_server;
    };
    row rows[] = {
        {"no Redis server on the port", make_redis_cloud_backend(loopback(1, 0.5)), "cannot reach", false, false},
        {"Redis server that never answers", make_redis_cloud_backend(loopback(silent.port(), 0.3)), "did not answer",
         false, false},
        {"unreadable SQLite file", make_sqlite_cloud_backend((dir / "garbage.sqlite").string(), 0.5), "not a database",
         false, false},
        {"no such record", make_sqlite_cloud_backend((dir / "empty.sqlite").string(), 0.5), "no record", false, false},
        {"wrong password of the default user", make_redis_cloud_backend(loopback(guarded_port, 2.0, "", wrong)),
         "refused the login of the default user", true, true},
        {"wrong password of a named user",
         make_redis_cloud_backend(loopback(guarded_port, 2.0, testing::redis_with_login::counter_user, wrong)),
         "refused the login of user \"counter\"", true, true},
        {"no login to a server that wants one", make_redis_cloud_backend(loopback(guarded_port, 2.0)), "wants a login",
         true, true},
    };
    for (auto& r : rows) {
        SCOPED_TRACE(r.name);
        if (r.needs_guarded_server && !guarded.port()) {
            ADD_FAILURE() << "redis-server could not be started on loopback";
            continue;
        }
        log_lines log;
        pooled_cloud_store store(std::move(r.backend), 1, log.sink());
        std::atomic<bool> heard{false}, on_worker{false};
        const auto caller = std::this_thread::get_id();
        auto task = cloud_query(store, counter_class).fetch(id);
        task->continue_with([&](const fetch_outcome& o) {
            on_worker = std::this_thread::get_id() != caller;
            heard = !o.ok() && !o.failure.empty();
        });
        ASSERT_TRUE(task->wait_for(20.0));
        store.wait_idle();
        EXPECT_TRUE(heard.load());
        EXPECT_TRUE(on_worker.load());
        const std::string failure = task->outcome().failure;
        EXPECT_NE(failure.find(r.says), std::string::npos) << failure;
        EXPECT_EQ(failure.find(id.reveal()), std::string::npos) << failure;
        EXPECT_EQ(failure.find(wrong), std::string::npos) << failure;
        {
            std::lock_guard lock(log.mutex);
            ASSERT_EQ(log.lines.size(), r.logged ? 1u : 0u);
            if (r.logged) {
                EXPECT_EQ(log.lines[0], failure);
            }
        }

        // Attached after the fetch completed: still on a worker, still told.
        std::atomic<bool> late{false};
        task->continue_with([&](const fetch_outcome& o) { late = !o.ok() && std::this_thread::get_id() != caller; });
        store.wait_idle();
        EXPECT_TRUE(late.load());
    }
}

// With the right login, the default user and a user of the counter's own both count: the
// server's log-in rules let `counter` touch only the counter's class.
TEST(CloudStore, RightLoginReadsAndCountsOnAGuardedServer) {
    const testing::redis_with_login guarded;
    ASSERT_TRUE(guarded.port()) << "redis-server could not be started on loopback";
    struct row {
        std::string user;
        std::string password;
    };
    const row rows[] = {
        {"", testing::redis_with_login::default_password},
        {testing::redis_with_login::counter_user, testing::redis_with_login::counter_password},
    };
    const secret id("LoginTest1");
    std::int64_t expected = 0;
    for (const auto& r : rows) {
        SCOPED_TRACE(r.user.empty() ? "default user" : r.user);
        service_config cfg = default_service_config();
        cfg.cloud.backend = "redis";
        cfg.cloud.redis_port = *guarded.port();
        cfg.cloud.redis_user = r.user;
        cfg.cloud.redis_password = secret(r.password);
        cfg.ids.counter_object_id = id;
        std::ostringstream out, err;
        ASSERT_EQ(create_counter(cfg, "", "10", out, err), 0) << err.str();
        EXPECT_EQ(out.str().find(r.password), std::string::npos) << out.str();

        auto store = open_cloud_store(cfg, "");
        auto task = cloud_query(*store, counter_class).fetch(id);
        ASSERT_TRUE(task->wait_for(10.0));
        ASSERT_TRUE(task->outcome().ok()) << task->outcome().failure;
        EXPECT_EQ(task->outcome().record->get_int("TotalCalls"), expected);
        task->outcome().record->increment("TotalCalls");
        task->outcome().record->save_in_background();
        store->wait_idle();
        ++expected;
        EXPECT_EQ(std::get<std::int64_t>(store->backend().read(counter_class, id).at("TotalCalls")), expected);
    }
}

// A silent server holds no frame: the frame that the outcome falls due in waits no longer than
// the pacing latency in real time, and the fetch is still under way when it goes on.
TEST(CloudStore, SilentServerHoldsNoFrameForItsTimeout) {
    const testing::silent_server silent;
    pooled_cloud_store store(make_redis_cloud_backend(loopback(silent.port(), 30.0)), 1);
    double now = 0.0;
    store.pace_by([&] { return now; }, 0.05);
    auto task = cloud_query(store, counter_class).fetch(secret("AbCdE12345"));
    for (int frame = 1; frame <= 10; ++frame) {
        now = frame / 60.0;
        store.advance_to(now);
    }
    EXPECT_FALSE(task->completed());
}

// Closing waits a moment for what is under way, then gives it up, long before the stuck call's
// own 30 s would end: a fetch from a server that never answers, and a save waiting for a turn
// at a file that another installation holds. The log says so once.
TEST(CloudStore, ClosingGivesUpWorkThatIsStuck) {
    const testing::silent_server silent;
    const fs::path dir = fresh_dir("closing");
    const std::string file = (dir / "cloud.sqlite").string();
    const secret id("AbCdE12345");
    make_sqlite_cloud_backend(file, 1.0)->put(counter_class, id, {{"TotalCalls", 4}}, {});

    std::shared_ptr<fetch_task> stuck_fetch;
    sqlite3* holder = nullptr;
    struct row {
        const char* name;
        std::function<std::unique_ptr<cloud_backend>()> backend;
        // Starts the work that will be stuck when the store closes.
        std::function<void(pooled_cloud_store&)> begin;
        // What the given-up work left behind.
        std::function<void()> check;
    };
    const row rows[] = {
        {"fetch from a silent server", [&] { return make_redis_cloud_backend(loopback(silent.port(), 30.0)); },
         [&](pooled_cloud_store& store) { stuck_fetch = cloud_query(store, counter_class).fetch(id); },
         [&] {
             ASSERT_TRUE(stuck_fetch->completed());
             EXPECT_NE(stuck_fetch->outcome().failure.find("given up"), std::string::npos)
                 << stuck_fetch->outcome().failure;
         }},
        {"save to a file held by another installation", [&] { return make_sqlite_cloud_backend(file, 30.0); },
         [&](pooled_cloud_store& store) {
             auto task = cloud_query(store, counter_class).fetch(id);
             ASSERT_TRUE(task->wait_for(10.0));
             ASSERT_TRUE(task->outcome().ok()) << task->outcome().failure;
             ASSERT_EQ(sqlite3_open(file.c_str(), &holder), SQLITE_OK);
             ASSERT_EQ(sqlite3_exec(holder, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);
             task->outcome().record->increment("TotalCalls");
             task->outcome().record->save_in_background();
         },
         [&] {
             sqlite3_exec(holder, "ROLLBACK", nullptr, nullptr, nullptr);
             sqlite3_close(holder);
             const cloud_fields now = make_sqlite_cloud_backend(file, 1.0)->read(counter_class, id);
             EXPECT_EQ(std::get<std::int64_t>(now.at("TotalCalls")), 4);
         }},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        log_lines log;
        {
            pooled_cloud_store store(r.backend(), 1, log.sink());
            r.begin(store);
        }
        r.check();
        std::lock_guard lock(log.mutex);
        ASSERT_EQ(log.lines.size(), 1u);
        EXPECT_NE(log.lines[0].find("given up"), std::string::npos) << log.lines[0];
    }
}

// Paced by the game's clock, an outcome reaches its continuation once the clock has passed the
// latency, and by the time advance_to returns.
TEST(CloudStore, PacedOutcomeIsHandedOverWhenTheClockPassesTheLatency) {
    const fs::path dir = fresh_dir("paced");
    pooled_cloud_store store(make_sqlite_cloud_backend((dir / "cloud.sqlite").string(), 1.0), 2);
    const secret id("AbCdE12345");
    store.backend().put(counter_class, id, {{"TotalCalls", 3}}, {});
    double now = 1.0;
    store.pace_by([&] { return now; }, 0.25);
    std::atomic<int> read{-1};
    auto task = cloud_query(store, counter_class).fetch(id);
    task->continue_with(
        [&](const fetch_outcome& o) { read = o.ok() ? o.record->get_int("TotalCalls").value_or(-2) : -3; });
    store.advance_to(1.2);
    EXPECT_EQ(read.load(), -1);
    store.advance_to(1.25);
    EXPECT_EQ(read.load(), 3);
}

std::string bytes_of(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Settings made in code meet the same rule as a settings file: an existing file beside the
// data directory is neither opened nor changed.
TEST(CloudStore, OpeningRefusesASqliteFileOutsideTheDataDirectory) {
    const fs::path dir = fresh_dir("outside");
    fs::create_directories(dir / "data");
    std::ofstream(dir / "notes.txt") << "kept as it is";
    service_config cfg = default_service_config();
    cfg.cloud.sqlite_file = "../notes.txt";
    EXPECT_THROW(open_cloud_store(cfg, (dir / "data").string()), settings_error);
    EXPECT_EQ(bytes_of(dir / "notes.txt"), "kept as it is");
    EXPECT_TRUE(fs::is_empty(dir / "data"));
}

// A setting that names another SQLite file in the data directory (the records' own store, say)
// fails the fetch and leaves that file as it was, byte for byte.
TEST(CloudStore, AnotherSqliteFileIsNotTakenOver) {
    const fs::path dir = fresh_dir("foreign");
    const fs::path file = dir / "store.sqlite";
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(file.string().c_str(), &db), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(db,
                           "CREATE TABLE records(key TEXT PRIMARY KEY, value INTEGER); "
                           "INSERT INTO records VALUES('highscore', 777)",
                           nullptr, nullptr, nullptr),
              SQLITE_OK);
    sqlite3_close(db);
    const std::string before = bytes_of(file);

    service_config cfg = default_service_config();
    cfg.cloud.sqlite_file = "store.sqlite";
    auto store = open_cloud_store(cfg, dir.string());
    auto task = cloud_query(*store, counter_class).fetch(cfg.ids.counter_object_id);
    ASSERT_TRUE(task->wait_for(10.0));
    EXPECT_NE(task->outcome().failure.find("not a cloud store"), std::string::npos) << task->outcome().failure;
    std::ostringstream out, err;
    EXPECT_EQ(create_counter(cfg, dir.string(), "10", out, err), 1);
    EXPECT_NE(err.str().find("not a cloud store"), std::string::npos) << err.str();
    store.reset();
    EXPECT_EQ(bytes_of(file), before);
}

TEST(CloudStore, CreateCounterKeepsTheCountAndSetsThePeriod) {
    backend_case c = make_case("sqlite", "create");
    std::ostringstream out, err;
    ASSERT_EQ(create_counter(c.cfg, c.dir.string(), "10", out, err), 0) << err.str();
    {
        auto store = open_cloud_store(c.cfg, c.dir.string());
        store->backend().add(counter_class, c.cfg.ids.counter_object_id, {{"TotalCalls", 5}});
    }
    ASSERT_EQ(create_counter(c.cfg, c.dir.string(), "-3", out, err), 0) << err.str();
    auto store = open_cloud_store(c.cfg, c.dir.string());
    const cloud_fields f = store->backend().read(counter_class, c.cfg.ids.counter_object_id);
    EXPECT_EQ(std::get<std::int64_t>(f.at("TotalCalls")), 5);
    EXPECT_EQ(std::get<std::int64_t>(f.at("AppFlyerCalls")), -3);
    EXPECT_EQ(out.str().find(c.cfg.ids.counter_object_id.reveal()), std::string::npos) << out.str();

    for (const char* bad : {"", "ten", "10.5", "2147483648"}) {
        SCOPED_TRACE(bad);
        std::ostringstream o, e;
        EXPECT_EQ(create_counter(c.cfg, c.dir.string(), bad, o, e), 2);
        EXPECT_NE(e.str().find("period"), std::string::npos);
    }
}

// Built without threads (as in the browser), the store hands over the same outcomes at the same
// frame ends, only on the caller's thread.
fs::path fresh_store(const std::string& name) {
    const fs::path dir = testing::scratch_file("cloud-nothreads", name);
    fs::remove_all(dir);
    fs::create_directories(dir);
    return dir / "cloud.sqlite";
}

// A fetch, its continuation and the save the continuation asks for, at frame ends 0.1 s apart
// with a latency of 0.25 s: what each frame end handed over.
std::vector<std::string> cloud_frames(int workers, const std::string& name) {
    pooled_cloud_store store(make_sqlite_cloud_backend(fresh_store(name).string(), 1.0), workers);
    const secret id("AbCdE12345");
    store.backend().put("quillbramble2", id, {{"TotalCalls", 3}}, {});
    double now = 1.0;
    store.pace_by([&] { return now; }, 0.25);
    std::string seen;
    auto task = cloud_query(store, "quillbramble2").fetch(id);
    task->continue_with([&](const fetch_outcome& o) {
        seen = o.ok() ? "TotalCalls " + std::to_string(o.record->get_int("TotalCalls").value_or(-1)) : o.failure;
        if (o.ok()) {
            o.record->increment("TotalCalls");
            o.record->save_in_background();
        }
    });
    std::vector<std::string> frames;
    for (int frame = 1; frame <= 4; ++frame) {
        now = 1.0 + frame / 10.0;
        store.advance_to(now);
        frames.push_back(std::exchange(seen, {}));
    }
    store.wait_idle();
    frames.push_back(
        "stored " + std::to_string(std::get<std::int64_t>(store.backend().read("quillbramble2", id).at("TotalCalls"))));
    return frames;
}

TEST(CloudStoreWithoutThreads, HandsOverTheFetchAtTheSameFrameEndAndSavesTheIncrement) {
    const auto without = cloud_frames(0, "none");
    EXPECT_EQ(without, (std::vector<std::string>{"", "", "TotalCalls 3", "", "stored 4"}));
    EXPECT_EQ(without, cloud_frames(2, "two"));
}

} // namespace
} // namespace wj
