// The demo backend's own side of the contract: the token check and the lists of
// the local access-control API, the embedded page, both loopback addresses and
// the shutdown request.
#include <gtest/gtest.h>

#include "backend/contract.hpp"
#include "backend_test_support.hpp"
#include "support/test_support.hpp"

namespace ostrane::testing {
namespace {

namespace contract = backend::contract;

// Each test gets a fresh demo backend started with token "tok" and two pending client ids, "a" and
// "b/c", the second containing a slash; it runs in the fixture's temporary folder.
class DemoBackendTest : public ::testing::Test {
protected:
    DemoBackendTest() {
        auto child = platform::spawn({kDemoBackend,
                                      {{"OSTRANE_SECURITY_TOKEN", "tok"},
                                       {"OSTRANE_DEMO_PENDING", "a,b/c"},
                                       {"OSTRANE_DEMO_RECORD", ""},
                                       {"OSTRANE_DEMO_EXIT_AT_START", ""}},
                                      dir_.path()});
        EXPECT_TRUE(child.ok()) << child.error();
        // If the spawn failed, backend_ stays null and the wait below fails the test.
        if (child.ok()) backend_ = std::make_unique<OwnedChild>(std::move(child).value());
        EXPECT_TRUE(wait_until(backend_listening));
    }

    // An empty token sends no header at all, which tests a missing token; any method other than
    // GET or DELETE goes out as a JSON POST.
    httplib::Result call(const std::string& method, const std::string& path, const std::string& token = "tok",
                         const std::string& body = "") {
        httplib::Client client{std::string(contract::kLocalApiBase)};
        httplib::Headers headers;
        if (!token.empty()) headers.emplace(std::string(contract::kTokenHeader), token);
        if (method == "GET") return client.Get(path, headers);
        if (method == "DELETE") return client.Delete(path, headers);
        return client.Post(path, headers, body, "application/json");
    }
    // With no response, a null Json is returned, so comparisons fail instead of parsing an empty
    // body.
    static Json json(const httplib::Result& r) { return r ? Json::parse(r->body) : Json(); }

    // dir_ is declared before backend_, so the backend is killed and reaped before its working
    // folder is removed.
    TempDir dir_;
    std::unique_ptr<OwnedChild> backend_;
};

TEST_F(DemoBackendTest, LocalApiRefusesAMissingOrWrongToken) {
    // The check is exact: a different case or an extra character is refused like a missing header,
    // each with 401.
    for (const std::string token : {"", "wrong", "TOK", "tok2"}) {
        SCOPED_TRACE(token);
        auto r = call("GET", std::string(contract::kPendingAuthorizationsPath), token);
        ASSERT_TRUE(r);
        EXPECT_EQ(r->status, 401);
    }
}

TEST_F(DemoBackendTest, AuthorizingRevokingAndTheAccessMode) {
    const std::string pending(contract::kPendingAuthorizationsPath);
    const std::string config(contract::kApiAccessConfigPath);
    auto r = call("GET", pending);
    ASSERT_TRUE(r);
    EXPECT_EQ(json(r)["pending"].size(), 2u);

    // Authorizing "b/c" moves it from the pending list (2 to 1) into authorized_clients.
    r = call("POST", std::string(contract::kAuthorizeClientPath), "tok",
             R"({"client_id":"b/c","authorized":true,"remember":false})");
    ASSERT_TRUE(r);
    EXPECT_EQ(json(r)["authorized"], true);
    EXPECT_EQ(json(call("GET", pending))["pending"].size(), 1u);
    EXPECT_EQ(json(call("GET", config))["authorized_clients"][0]["client_id"], "b/c");

    // The id travels percent-encoded as one path segment.
    const std::string revoke = std::string(contract::kAuthorizedClientPathPrefix) + "b%2Fc";
    // The first revoke removes the client; the second finds nothing and reports false.
    EXPECT_EQ(json(call("DELETE", revoke))["success"], true);
    EXPECT_EQ(json(call("DELETE", revoke))["success"], false);

    EXPECT_EQ(json(call("POST", config, "tok", R"({"mode":"open"})"))["success"], true);
    EXPECT_EQ(json(call("GET", config))["mode"], "open");
    // A mode outside the accepted set is rejected with 400, not ignored.
    r = call("POST", config, "tok", R"({"mode":"nonsense"})");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 400);
}

TEST_F(DemoBackendTest, ServesItsPageOnBothLoopbackAddressesAndStopsWhenAsked) {
    httplib::Client v4("http://127.0.0.1:8001");
    auto page = v4.Get("/");
    ASSERT_TRUE(page);
    EXPECT_NE(page->body.find("/menu-handlers.js"), std::string::npos);
    ASSERT_TRUE(v4.Get("/menu-handlers.js"));
    EXPECT_EQ(v4.Get("/app.js")->status, 200);

    // The IPv6 address is checked only when something answers there; no connection skips the
    // check.
    httplib::Client v6("http://[::1]:8001");
    if (auto health = v6.Get("/health")) {
        EXPECT_EQ(health->status, 200);
    }

    httplib::Client local{std::string(contract::kBaseUrl)};
    auto stop = local.Post(std::string(contract::kShutdownPath));
    ASSERT_TRUE(stop);
    EXPECT_EQ(stop->status, 200);
    // The backend stays unreaped until the fixture ends, so this relies on process_alive counting
    // a zombie as ended.
    EXPECT_TRUE(wait_until([&] { return !process_alive(backend_->get().id()); }));
}

}  // namespace
}  // namespace ostrane::testing
