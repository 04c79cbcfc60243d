// The script bridge as the web interface uses it: which pages may invoke
// commands, and every command answered through the real shell.
#include <gtest/gtest.h>

#include <map>

#include "e2e_support.hpp"

using namespace ostrane;
using namespace ostrane::e2e;

namespace {

// Percent-encodes every byte except ASCII letters, digits and -_.~; for example, ':' (0x3A)
// becomes "%3A" and '/' becomes "%2F". A multi-byte UTF-8 character is encoded byte by byte.
std::string url_encode(const std::string& text) {
    static const char* hex = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : text) {
        if (std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~') {
            out.push_back(static_cast<char>(c));
        } else {
            out.push_back('%');
            out.push_back(hex[c >> 4]);
            out.push_back(hex[c & 15]);
        }
    }
    return out;
}

// Gathers the data of each "probe" record, in the order the run logged them.
std::vector<Json> probes(const ShellRun& run) {
    std::vector<Json> out;
    for (const auto& r : run.records())
        if (r.value("event", "") == "record" && r["data"].value("kind", "") == "probe") out.push_back(r["data"]);
    return out;
}

// The probe page logs a "probe-done" record once it has tried every command.
bool recorded_done(const ShellRun& run) {
    for (const auto& r : run.records())
        if (r.value("event", "") == "record" && r["data"].value("kind", "") == "probe-done") return true;
    return false;
}

}  // namespace

TEST(BridgeE2E, LocalhostPageMayInvokeButTheSamePageFrom127001MayNot) {
    XServer x;
    Installation install;
    const std::string next = "http://127.0.0.1:8001/?probe=get_app_language";
    ShellRun run(install, x, {{"OSTRANE_DEMO_ENTRY", "/?probe=get_app_language&next=" + url_encode(next)}});

    // Two probes are needed: the served one and the refused one.
    ASSERT_TRUE(wait_until([&] { return probes(run).size() >= 2; }, 60s)) << run.out() << run.err();
    const auto seen = probes(run);
    EXPECT_EQ(seen[0]["href"], "http://localhost:8001/?probe=get_app_language&next=" + url_encode(next));
    EXPECT_EQ(seen[0]["ok"], true);
    EXPECT_EQ(seen[0]["value"], "fr");
    EXPECT_EQ(seen[1]["href"], next);
    EXPECT_EQ(seen[1]["ok"], false);
    EXPECT_EQ(seen[1]["error"], "command not allowed from this page");
    // The refused request ran nothing: window setup's two settings loads and the
    // allowed command's one are all the loads there were.
    const std::string out = run.out();
    std::size_t loads = 0;
    for (auto at = out.find("[Config] Loaded from registry"); at != std::string::npos;
         at = out.find("[Config] Loaded from registry", at + 1))
        ++loads;
    // Counting restarts each search one character past the last hit; exactly three loads means the
    // refused request read no settings.
    EXPECT_EQ(loads, 3u) << out;
}

// Runs the probe over every command, with a directory holding in.txt for the file commands.
TEST(BridgeE2E, EveryCommandAnswersThroughTheBridge) {
    XServer x;
    Installation install;
    ostrane::testing::TempDir files;
    ostrane::testing::write_text(files / "in.txt", "Grüße\n");
    ShellRun run(install, x, {{"OSTRANE_DEMO_ENTRY", "/?probe=all&dir=" + url_encode(files.path().string())}});

    ASSERT_TRUE(wait_until([&] { return recorded_done(run); }, 90s)) << run.out() << run.err();
    std::map<std::string, Json> by_command;
    for (const auto& p : probes(run)) by_command[p.value("command", "")] = p;
    const auto records = run.records();
    // The first record's environment carries the token the shell received, which
    // get_security_token must return.
    const std::string token = records.front()["env"].value("OSTRANE_SECURITY_TOKEN", "");

    const auto ok_value = [&](const std::string& name) {
        EXPECT_EQ(by_command[name]["ok"], true) << name << ": " << by_command[name].dump();
        return by_command[name]["value"];
    };
    EXPECT_EQ(ok_value("read_text_file"), "Grüße\n");
    EXPECT_EQ(ok_value("write_text_file"), nullptr);
    EXPECT_EQ(ostrane::testing::read_text(files / "out.txt"), "Bonjour");
    EXPECT_EQ(ok_value("set_app_language"), "en");
    EXPECT_EQ(ok_value("get_app_language"), "en");
    EXPECT_EQ(ok_value("get_security_token"), token);
    EXPECT_EQ(ok_value("is_dev_mode"), false);
    const Json editions = ok_value("list_known_editions");
    ASSERT_EQ(editions.size(), 7u);
    EXPECT_EQ(editions[0]["is_current"], true);
    EXPECT_EQ(ok_value("current_edition_info").dump(),
              R"({"id":"ostrane","display_name":"Ostrane","family":"generalist","accent_color_hex":"#0F3474","is_current":true})");
    // In a release build, switch_edition answers with this error instead of switching.
    EXPECT_EQ(by_command["switch_edition"]["ok"], false);
    EXPECT_EQ(by_command["switch_edition"]["error"], "switch_edition non disponible en mode release");
    // The access-control commands reached the backend's local API with the token.
    EXPECT_TRUE(ok_value("get_pending_authorizations").contains("pending"));
    ok_value("resolve_authorization");
    ok_value("get_api_access_config");
    ok_value("set_api_access_mode");
    ok_value("revoke_api_client");
    // The backend's logged request shows the token and the JSON body the resolve_authorization
    // command sent.
    const Json* authorize = find_request(records, "POST", "/api/local/authorize-client");
    ASSERT_NE(authorize, nullptr);
    EXPECT_EQ((*authorize)["token"], token);
    EXPECT_EQ((*authorize)["body"], R"({"client_id":"demo-client-1","authorized":true,"remember":false})");
    EXPECT_NE(run.out().find("[Command] set_app_language: en\n"), std::string::npos);
}
