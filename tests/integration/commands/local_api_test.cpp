// The access-control commands through the bridge, against a loopback server
// that the test runs on a port of its own.
#include <gtest/gtest.h>

#include <httplib.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "commands/bridge.hpp"

using namespace ostrane;
using namespace std::chrono_literals;

namespace {

// One request as the server saw it; has_content_type is kept apart from content_type so a test can
// tell a missing header from an empty one.
struct Received {
    std::string method;
    std::string target;  // the path as sent, before any decoding
    std::string token;
    bool has_content_type = false;
    std::string content_type;
    std::string body;
};

// Answers every request with the status and body the test sets, records what it
// received, and can be told to hold its answer back.
class Backend {
public:
    // One handler serves GET, POST and DELETE on every path; the server binds a free loopback
    // port, then listens on its own thread, so port() is usable as soon as construction ends.
    Backend() {
        auto handler = [this](const httplib::Request& req, httplib::Response& res) {
            {
                // The request is recorded under the lock before any answer is chosen, so even a
                // request held back by stay_silent shows up in received().
                std::lock_guard lock(mutex_);
                received_.push_back(Received{req.method, req.target, req.get_header_value("X-Ostrane-Token"),
                                             req.has_header("Content-Type"), req.get_header_value("Content-Type"),
                                             req.body});
            }
            // In silent mode the handler waits up to ten seconds for release_ and returns without
            // setting a status or body; the destructor sets release_ so a held request ends before
            // the server stops.
            if (silent_) {
                std::unique_lock lock(mutex_);
                released_.wait_for(lock, 10s, [this] { return release_; });
                return;
            }
            // A callback set by answer_with takes over the response completely, ignoring the
            // status and body from answer().
            if (respond_) {
                respond_(res);
                return;
            }
            // Otherwise the fixed status and body are sent, always labelled application/json even
            // when the body is not JSON.
            res.status = status_;
            res.set_content(body_, "application/json");
        };
        server_.Get(".*", handler);
        server_.Post(".*", handler);
        server_.Delete(".*", handler);
        // The system picks the port, so tests never depend on a fixed one being free.
        port_ = server_.bind_to_any_port("127.0.0.1");
        thread_ = std::thread([this] { server_.listen_after_bind(); });
    }
    // Releasing held handlers comes first; otherwise stop() and join() could wait on a handler
    // still sleeping in its ten-second wait.
    ~Backend() {
        {
            std::lock_guard lock(mutex_);
            release_ = true;
        }
        released_.notify_all();
        server_.stop();
        thread_.join();
    }

    int port() const { return port_; }
    void answer(int status, std::string body) {
        status_ = status;
        body_ = std::move(body);
    }
    void answer_with(std::function<void(httplib::Response&)> respond) { respond_ = std::move(respond); }
    void stay_silent() { silent_ = true; }
    std::vector<Received> received() {
        std::lock_guard lock(mutex_);
        return received_;
    }

private:
    httplib::Server server_;
    int port_ = -1;
    std::thread thread_;
    std::mutex mutex_;
    std::condition_variable released_;
    bool release_ = false;
    std::vector<Received> received_;
    int status_ = 200;
    std::string body_ = "{}";
    std::function<void(httplib::Response&)> respond_;
    bool silent_ = false;
};

class LocalApi : public ::testing::Test {
protected:
    // call targets this test's backend; call_on can aim at any port, such as one where nothing
    // listens.
    CommandAnswer call(const std::string& name, Json args = Json::object()) { return call_on(backend.port(), name, args); }

    // Each call builds a new AppState with a known token, so tests can check that exact value
    // arrives in the X-Ostrane-Token header.
    CommandAnswer call_on(int port, const std::string& name, Json args = Json::object()) {
        AppState state;
        state.security_token = "T0ken-_value";
        commands::LocalApiConfig config;
        config.port = port;
        // Short enough for a test that waits on a silent server.
        config.pending_read = 300ms;
        config.read = 300ms;
        commands::CommandContext context{state, config};
        return commands::handle_command(CommandRequest{name, std::move(args), "main"}, context);
    }

    Backend backend;
};

// The answer get_pending_authorizations gives in place of an error when the server rejects, fails,
// stays silent or cannot be reached, as the tests below show.
const Json kEmptyPending = Json::parse(R"({"pending":[]})");

// A port on which nothing listens: bound once, then released.
int closed_port() {
    // The server only binds and never listens; its destructor releases the socket, so the returned
    // port has no listener afterwards.
    httplib::Server server;
    return server.bind_to_any_port("127.0.0.1");
}

}  // namespace

TEST_F(LocalApi, PassThroughCommandsSendTheTokenAndAnswerTheJson) {
    backend.answer(200, R"({"pending":[{"client_id":"lab-7","ip":"10.0.0.7"}],"count":1})");
    auto pending = call("get_pending_authorizations");
    ASSERT_TRUE(pending) << pending.error();
    // The answer is the server's JSON dumped again; comparing dumps also checks that key order
    // (pending before count) is kept.
    EXPECT_EQ(pending->dump(), R"({"pending":[{"client_id":"lab-7","ip":"10.0.0.7"}],"count":1})");

    backend.answer(200, R"(["a", 1, null])");
    auto config = call("get_api_access_config");
    ASSERT_TRUE(config) << config.error();
    // Whitespace from the body is not kept: ["a", 1, null] comes back compact as ["a",1,null].
    EXPECT_EQ(config->dump(), R"(["a",1,null])");

    const auto received = backend.received();
    ASSERT_EQ(received.size(), 2u);
    EXPECT_EQ(received[0].method, "GET");
    EXPECT_EQ(received[0].target, "/api/local/pending-authorizations");
    EXPECT_EQ(received[1].target, "/api/local/api-access-config");
    for (const auto& r : received) {
        EXPECT_EQ(r.token, "T0ken-_value");
        // These GET requests carry neither a body nor a Content-Type header.
        EXPECT_FALSE(r.has_content_type);
        EXPECT_EQ(r.body, "");
    }
}

TEST_F(LocalApi, PostsSendCompactBodiesWithKeysInOrder) {
    backend.answer(200, R"({"authorized":true})");
    // The arguments arrive in another order and with clientId; the body below shows they are sent
    // as client_id, authorized, remember in that fixed order.
    EXPECT_EQ(*call("resolve_authorization", {{"remember", false}, {"authorized", true}, {"clientId", "abc"}}), Json(true));
    backend.answer(200, R"({"success":true})");
    // Even an empty mode string is sent as is, and the command answers true because the body holds
    // success true.
    EXPECT_EQ(*call("set_api_access_mode", {{"mode", ""}}), Json(true));
    EXPECT_EQ(*call("set_api_access_mode", {{"mode", "lan \"only\" é"}}), Json(true));

    const auto received = backend.received();
    ASSERT_EQ(received.size(), 3u);
    EXPECT_EQ(received[0].method, "POST");
    EXPECT_EQ(received[0].target, "/api/local/authorize-client");
    EXPECT_EQ(received[0].body, R"({"client_id":"abc","authorized":true,"remember":false})");
    EXPECT_EQ(received[1].target, "/api/local/api-access-config");
    EXPECT_EQ(received[1].body, R"({"mode":""})");
    EXPECT_EQ(received[2].body, "{\"mode\":\"lan \\\"only\\\" \xC3\xA9\"}");
    for (const auto& r : received) {
        EXPECT_EQ(r.content_type, "application/json");
        EXPECT_EQ(r.token, "T0ken-_value");
    }
}

TEST_F(LocalApi, OnlyAJsonBooleanMemberCountsAsSuccess) {
    struct Case {
        const char* command;
        Json args;
        const char* body;
        bool expected;
    };
    // resolve_authorization reads the authorized member and the other commands read success; only
    // a JSON true there gives true, while strings, numbers, null, arrays, a bare true or another
    // member name all give false.
    const Json resolve = {{"clientId", "abc"}, {"authorized", true}, {"remember", false}};
    const Json mode = {{"mode", "open"}};
    const Json revoke = {{"clientId", "abc"}};
    const Case cases[] = {
        {"resolve_authorization", resolve, R"({"authorized":false})", false},
        {"resolve_authorization", resolve, R"({"ok":true})", false},
        {"resolve_authorization", resolve, R"({"success":true})", false},
        {"set_api_access_mode", mode, R"({"success":"true"})", false},
        {"set_api_access_mode", mode, R"({"success":1})", false},
        {"set_api_access_mode", mode, R"([{"success":true}])", false},
        {"set_api_access_mode", mode, R"(true)", false},
        {"set_api_access_mode", mode, R"({"message":"ok","success":true})", true},
        {"revoke_api_client", revoke, R"({"success":true})", true},
        {"revoke_api_client", revoke, R"({"success":null})", false},
    };
    // The command itself succeeds in every case; only the boolean it answers changes.
    for (const Case& c : cases) {
        backend.answer(200, c.body);
        auto answer = call(c.command, c.args);
        ASSERT_TRUE(answer) << c.command << " " << c.body << ": " << answer.error();
        EXPECT_EQ(*answer, Json(c.expected)) << c.command << " " << c.body;
    }
}

TEST_F(LocalApi, RevokeSendsTheIdAsOneEncodedSegment) {
    backend.answer(200, R"({"success":true})");
    // The id becomes a single percent-encoded path segment: slash, '?', '=', '#', space and
    // non-ASCII bytes all turn into %XX, while the dots stay, so nothing in it can add a segment,
    // a query or a fragment.
    EXPECT_EQ(*call("revoke_api_client", {{"clientId", "../a/b?c=d#e f\xC3\xA9"}}), Json(true));
    const auto received = backend.received();
    ASSERT_EQ(received.size(), 1u);
    EXPECT_EQ(received[0].method, "DELETE");
    EXPECT_EQ(received[0].target, "/api/local/authorized-client/..%2Fa%2Fb%3Fc%3Dd%23e%20f%C3%A9");
    EXPECT_EQ(received[0].token, "T0ken-_value");

    // Empty, "." and ".." are refused with an error before any request is sent.
    for (const char* refused : {"", ".", ".."}) {
        auto answer = call("revoke_api_client", {{"clientId", refused}});
        ASSERT_FALSE(answer) << refused;
        EXPECT_FALSE(answer.error().empty());
    }
    EXPECT_EQ(backend.received().size(), 1u) << "a refused id must send nothing";
}

TEST_F(LocalApi, RejectedTokenEmptiesThePendingListAndFailsTheRest) {
    backend.answer(401, R"({"detail":"bad token"})");
    // A 401 on the pending list answers the empty list, while every other command fails with an
    // error that names the status.
    EXPECT_EQ(*call("get_pending_authorizations"), kEmptyPending);
    for (const auto& [name, args] : std::vector<std::pair<std::string, Json>>{
             {"get_api_access_config", Json::object()},
             {"resolve_authorization", {{"clientId", "a"}, {"authorized", false}, {"remember", true}}},
             {"set_api_access_mode", {{"mode", "open"}}},
             {"revoke_api_client", {{"clientId", "a"}}}}) {
        auto answer = call(name, args);
        ASSERT_FALSE(answer) << name;
        EXPECT_NE(answer.error().find("401"), std::string::npos) << answer.error();
    }
    // A 500 with a body that is not JSON is also turned into the empty list for the pending query.
    backend.answer(500, "oops");
    EXPECT_EQ(*call("get_pending_authorizations"), kEmptyPending);
}

TEST_F(LocalApi, BodyThatIsNotJsonIsAnErrorEvenForThePendingList) {
    // A 200 whose body does not parse is an error even for the pending list, and
    // resolve_authorization reports the identical text.
    backend.answer(200, "<html><body>Internal error</body></html>");
    auto pending = call("get_pending_authorizations");
    ASSERT_FALSE(pending);
    EXPECT_NE(pending.error().find("parse error"), std::string::npos) << pending.error();
    auto resolve = call("resolve_authorization", {{"clientId", "a"}, {"authorized", true}, {"remember", true}});
    ASSERT_FALSE(resolve);
    EXPECT_EQ(resolve.error(), pending.error());
}

TEST_F(LocalApi, InvalidUtf8InTheBodyBecomesReplacementCharacters) {
    // The lone byte 0xE9 is invalid UTF-8; instead of failing, the answer carries the three-byte
    // replacement character in its place.
    backend.answer(200, "{\"pending\":[\"caf\xE9\"]}");
    auto pending = call("get_pending_authorizations");
    ASSERT_TRUE(pending) << pending.error();
    EXPECT_EQ((*pending)["pending"][0], "caf\xEF\xBF\xBD");
}

TEST_F(LocalApi, BodyLimitIsTenMebibytes) {
    // The limit counts the whole body: kLimit - 2 letters plus two quotes make exactly 10,485,760
    // bytes, which passes; one more letter makes 10,485,761, which fails for both commands with
    // the limit named in the message.
    constexpr std::size_t kLimit = 10 * 1024 * 1024;
    // A JSON string exactly at the limit passes whole.
    backend.answer(200, "\"" + std::string(kLimit - 2, 'x') + "\"");
    auto at_limit = call("get_pending_authorizations");
    ASSERT_TRUE(at_limit) << at_limit.error();
    EXPECT_EQ(at_limit->get_ref<const std::string&>().size(), kLimit - 2);

    backend.answer(200, "\"" + std::string(kLimit - 1, 'x') + "\"");
    for (const char* name : {"get_pending_authorizations", "get_api_access_config"}) {
        auto over = call(name);
        ASSERT_FALSE(over) << name;
        EXPECT_NE(over.error().find("10485760"), std::string::npos) << over.error();
    }
}

TEST_F(LocalApi, BodyCutShortIsAReadFailureNotAnEmptyList) {
    backend.answer_with([](httplib::Response& res) {
        // The provider declares 1000 bytes but writes 11 and returns false, so the connection ends
        // with the body short of its declared length.
        res.set_content_provider(1000, "application/json", [](std::size_t, std::size_t, httplib::DataSink& sink) {
            sink.write("{\"pending\":", 11);
            return false;  // drops the connection mid-body
        });
    });
    auto pending = call("get_pending_authorizations");
    ASSERT_FALSE(pending);
    // A cut body is reported as an error about the response body, not mapped to the empty pending
    // list as a server failure is.
    EXPECT_NE(pending.error().find("response body"), std::string::npos) << pending.error();
}

TEST_F(LocalApi, SilentServerRunsIntoTheReadLimit) {
    backend.stay_silent();
    const auto start = std::chrono::steady_clock::now();
    // With 300 ms limits the pending query gives up and falls back to the empty list, while the
    // config query fails with an error.
    EXPECT_EQ(*call("get_pending_authorizations"), kEmptyPending);
    auto config = call("get_api_access_config");
    ASSERT_FALSE(config);
    EXPECT_FALSE(config.error().empty());
    // Both calls gave up on their own limits, long before the server would answer.
    EXPECT_LT(std::chrono::steady_clock::now() - start, 8s);
}

TEST_F(LocalApi, NoServer) {
    // With nothing listening, the pending query falls back to the empty list and every other
    // command fails with a message naming host and port.
    const int port = closed_port();
    EXPECT_EQ(*call_on(port, "get_pending_authorizations"), kEmptyPending);
    for (const auto& [name, args] : std::vector<std::pair<std::string, Json>>{
             {"get_api_access_config", Json::object()},
             {"set_api_access_mode", {{"mode", "open"}}},
             {"revoke_api_client", {{"clientId", "a"}}}}) {
        auto answer = call_on(port, name, args);
        ASSERT_FALSE(answer) << name;
        EXPECT_NE(answer.error().find("127.0.0.1:" + std::to_string(port)), std::string::npos) << answer.error();
    }
}

// The defaults are checked on their own because the LocalApi fixture overrides the port and the
// read limits on every call.
TEST(LocalApiDefaults, AreTheBackendContract) {
    const commands::LocalApiConfig config;
    EXPECT_EQ(config.host, "127.0.0.1");
    EXPECT_EQ(config.port, 8001);
    EXPECT_EQ(config.pending_connect, 2s);
    EXPECT_EQ(config.pending_read, 3s);
    EXPECT_EQ(config.pending_write, 2s);
    EXPECT_EQ(config.connect, 30s);
}
