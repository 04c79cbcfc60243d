/*
 * Unit tests for the UI bridge's rules: which window and page URL may call commands, how a message
 * from the page script is parsed and checked against the per-page secret, and how answers, events
 * and the bridge script itself are written as JSON-encoded text so that no value can break out of
 * the generated script.
 */
#include <gtest/gtest.h>

#include "ui/bridge_protocol.hpp"

using namespace ostrane;
using namespace ostrane::bridge;

// From the main window, only a host spelled exactly localhost passes, in upper or lower case, with
// or without a port, over http, https or ws; the app's own scheme passes from every window.
// Loopback IP literals, lookalike hosts, userinfo tricks, a localhost found only in the path, file
// and about URLs, the empty string and a bare host:port are each refused.
TEST(AccessRule, WhoMayInvokeCommands) {
    struct Case {
        const char* window;
        const char* url;
        bool allowed;
    };
    const Case cases[] = {
        {"main", "http://localhost:8001/", true},
        {"main", "http://localhost/", true},
        {"main", "https://LOCALHOST:9/x?y#z", true},
        {"main", "ws://localhost:1234", true},
        {"main", "ostrane://app/index.html", true},
        {"splashscreen", "ostrane://app/splash_ostrane.html", true},
        {"other", "ostrane://app/index.html", true},
        {"splashscreen", "http://localhost:8001/", false},
        {"other", "http://localhost:8001/", false},
        {"main", "http://127.0.0.1:8001/", false},
        {"main", "http://[::1]:8001/", false},
        {"main", "http://localhost.example.com/", false},
        {"main", "http://localhost@example.com/", false},
        {"main", "http://example.com/localhost", false},
        {"main", "http://example.com\\@localhost/", false},
        {"main", "file:///home/u/localhost.html", false},
        {"main", "about:blank", false},
        {"main", "", false},
        {"main", "localhost:8001", false},
    };
    for (const auto& c : cases) EXPECT_EQ(may_invoke(c.window, c.url), c.allowed) << c.window << " " << c.url;
}

TEST(Envelope, InvokeAndListenFromTheBridgeScript) {
    auto invoke = parse_envelope(R"({"kind":"invoke","id":7,"name":"read_text_file","args":{"path":"/x"},"secret":"s"})",
                                 "s");
    ASSERT_TRUE(invoke) << invoke.error();
    EXPECT_EQ(invoke->kind, Envelope::Kind::Invoke);
    EXPECT_EQ(invoke->id, 7u);
    EXPECT_EQ(invoke->name, "read_text_file");
    EXPECT_EQ(invoke->args.dump(), R"({"path":"/x"})");

    auto listen = parse_envelope(R"({"kind":"listen","name":"loading-status","secret":"s"})", "s");
    ASSERT_TRUE(listen);
    EXPECT_EQ(listen->kind, Envelope::Kind::Listen);
}

// Besides a missing or wrong secret, a secret given twice, an id that is negative, fractional or
// absent, a non-string name, an unknown kind, a JSON array and non-JSON text are each refused; the
// listen message above shows that an id is needed only for invoke.
TEST(Envelope, RefusesMessagesNotFromThePageBridge) {
    const char* cases[] = {
        R"({"kind":"invoke","id":1,"name":"x","args":{}})",                         // no secret: another frame
        R"({"kind":"invoke","id":1,"name":"x","args":{},"secret":"guess"})",        // wrong secret
        R"({"kind":"invoke","id":1,"name":"x","args":{},"secret":"s","secret":"s"})",
        R"({"kind":"invoke","id":-1,"name":"x","secret":"s"})",
        R"({"kind":"invoke","id":1.5,"name":"x","secret":"s"})",
        R"({"kind":"invoke","name":"x","secret":"s"})",
        R"({"kind":"invoke","id":1,"name":5,"secret":"s"})",
        R"({"kind":"eval","id":1,"name":"x","secret":"s"})",
        R"(["invoke"])",
        "not json",
    };
    for (const char* message : cases) EXPECT_FALSE(parse_envelope(message, "s")) << message;
}

// The apostrophe and the closing script tag stay as they are, since the text only has to be valid
// JSON; the secret is embedded as a JSON string, so its quote becomes backslash-quote.
TEST(BridgeScripts, EveryValueIsJsonEncoded) {
    EXPECT_EQ(answer_text(Result<Json>(Json("a'b</script>"))), R"({"ok":true,"value":"a'b</script>"})");
    EXPECT_EQ(answer_text(Result<Json>(make_error("bad \"x\"\n"))), R"({"ok":false,"value":"bad \"x\"\n"})");
    EXPECT_EQ(event_script("loading-status", Json("Démarrage du serveur... (1/40)")),
              "window.__OSTRANE__&&window.__OSTRANE__.__event(\"loading-status\",\"Démarrage du serveur... (1/40)\");");
    // Text that is not valid UTF-8 cannot break the script either.
    EXPECT_NE(answer_text(Result<Json>(Json(std::string("\xff")))).find("\xEF\xBF\xBD"), std::string::npos);
    const std::string script = bridge_script("s\"ecret");
    EXPECT_NE(script.find("const secret = \"s\\\"ecret\";"), std::string::npos);
}
