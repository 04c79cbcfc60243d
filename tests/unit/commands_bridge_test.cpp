// The command bridge: matching, argument taking, and the commands that need no
// backend and no files of their own (settings in an isolated user, editions).
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <set>
#include <string>

#include "commands/bridge.hpp"
#include "commands/local_api.hpp"
#include "edition/edition.hpp"
#include "settings/config_store.hpp"
#include "support/test_support.hpp"

using namespace ostrane;
using ostrane::testing::IsolatedUser;
using ostrane::testing::TempDir;

namespace {

// Each call builds a fresh AppState holding the token "tok" and comes from the window "main".
// Nothing carries over between calls except what a command stores on disk.
CommandAnswer run(const std::string& name, Json args = Json::object()) {
    AppState state;
    state.security_token = "tok";
    return handle_command(CommandRequest{name, std::move(args), "main"}, state);
}

// A success becomes text too, so one string comparison both reports an unexpected success and
// shows its value.
std::string error_of(const CommandAnswer& answer) { return answer ? "(success " + answer->dump() + ")" : answer.error(); }

}  // namespace

TEST(CommandBridge, RequestsThatNeverReachACommandBody) {
    struct Case {
        const char* name;
        Json args;
        std::string expected;
    };
    // Names match exactly and are case-sensitive. An empty name leaves two spaces in the message.
    // A missing key and a wrong type both name the failing argument, and a wrong type carries the
    // JSON library's own type_error text.
    const Case cases[] = {
        {"open_file", Json::object(), "command open_file not found"},
        {"Read_Text_File", {{"path", "x"}}, "command Read_Text_File not found"},
        {"", Json::object(), "command  not found"},
        {"read_text_file", Json::object(),
         "invalid args `path` for command `read_text_file`: command read_text_file missing required key path"},
        {"read_text_file", {{"path", 7}},
         "invalid args `path` for command `read_text_file`: [json.exception.type_error.302] type must be string, "
         "but is number"},
        {"read_text_file", {{"path", nullptr}},
         "invalid args `path` for command `read_text_file`: [json.exception.type_error.302] type must be string, "
         "but is null"},
        {"set_app_language", {{"language", {{"a", 1}}}},
         "invalid args `language` for command `set_app_language`: [json.exception.type_error.302] type must be "
         "string, but is object"},
        {"resolve_authorization", {{"clientId", "c"}, {"authorized", "true"}, {"remember", false}},
         "invalid args `authorized` for command `resolve_authorization`: [json.exception.type_error.302] type must "
         "be boolean, but is string"},
        {"resolve_authorization", {{"clientId", "c"}, {"authorized", true}, {"remember", 1}},
         "invalid args `remember` for command `resolve_authorization`: [json.exception.type_error.302] type must be "
         "boolean, but is number"},
        // The first failing argument in the command's own order wins, not the
        // order of the keys in the request.
        {"resolve_authorization", {{"remember", "no"}, {"authorized", 0}},
         "invalid args `clientId` for command `resolve_authorization`: command resolve_authorization missing "
         "required key clientId"},
        {"switch_edition", Json::object(),
         "invalid args `editionId` for command `switch_edition`: command switch_edition missing required key "
         "editionId"},
        {"revoke_api_client", Json::array(),
         "invalid args `clientId` for command `revoke_api_client`: command revoke_api_client missing required key "
         "clientId"},
    };
    // Command bodies print a "[Command]" line to stdout, so empty output shows the request was
    // refused before any body ran.
    for (const Case& c : cases) {
        ::testing::internal::CaptureStdout();
        const auto answer = run(c.name, c.args);
        const std::string out = ::testing::internal::GetCapturedStdout();
        EXPECT_EQ(error_of(answer), c.expected) << c.name << " " << c.args.dump();
        EXPECT_EQ(out, "") << "a command body ran for " << c.name;
    }
}

TEST(CommandBridge, WriteWithoutContentTouchesNothing) {
    TempDir dir;
    ::testing::internal::CaptureStdout();
    const auto answer = run("write_text_file", {{"path", (dir / "f.txt").string()}});
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(error_of(answer),
              "invalid args `content` for command `write_text_file`: command write_text_file missing required key "
              "content");
    // The temporary folder stays empty: no file is created when the content is missing.
    EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
}

TEST(CommandBridge, ExtraKeysAreIgnored) {
    // Extra keys do not block a call. switch_edition reaches its body, which refuses in a release
    // build.
    const auto answer = run("switch_edition", {{"editionId", "dunmore"}, {"force", true}, {"n", 3}});
    EXPECT_EQ(error_of(answer), "switch_edition non disponible en mode release");
    EXPECT_EQ(*run("is_dev_mode", {{"anything", nullptr}}), Json(false));
}

// Fifteen commands, in a fixed order that starts with read_text_file and ends with
// current_edition_info. Names are unique and use only lower-case letters and underscores. Argument
// keys start lower-case and contain no underscore.
TEST(CommandBridge, TableHasFifteenDistinctSnakeCaseNamesAndCamelCaseKeys) {
    const auto table = commands::command_table();
    ASSERT_EQ(table.size(), 15u);
    EXPECT_EQ(table.front().name, "read_text_file");
    EXPECT_EQ(table.back().name, "current_edition_info");
    std::set<std::string_view> names;
    for (const auto& command : table) {
        EXPECT_TRUE(names.insert(command.name).second) << command.name;
        EXPECT_TRUE(std::all_of(command.name.begin(), command.name.end(),
                                [](char c) { return std::islower(static_cast<unsigned char>(c)) || c == '_'; }))
            << command.name;
        for (const auto& arg : command.args) {
            EXPECT_TRUE(std::islower(static_cast<unsigned char>(arg.key.front())));
            EXPECT_EQ(arg.key.find('_'), std::string_view::npos) << arg.key;
        }
    }
}

TEST(TokenAndDevMode, AnswerTheRegisteredTokenAndFalse) {
    EXPECT_EQ(*run("get_security_token"), Json("tok"));
    EXPECT_EQ(*run("is_dev_mode"), Json(false));
    AppState unregistered;
    // Without a registered token, get_security_token answers an error.
    EXPECT_FALSE(handle_command(CommandRequest{"get_security_token", Json::object(), "main"}, unregistered));
}

TEST(LanguageCommands, StoreAnyTextAndReadItBack) {
    // IsolatedUser gives the settings a private folder and a private registry, so the saved
    // language cannot meet the real user's.
    IsolatedUser user;
    ::testing::internal::CaptureStdout();
    EXPECT_EQ(*run("set_app_language", {{"language", "en"}}), Json("en"));
    const std::string out = ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(out.rfind("[Command] set_app_language: en\n", 0), 0u) << out;
    EXPECT_NE(out.find("[Config] Saved language: en\n"), std::string::npos) << out;

    // The file on disk shows the saved language, and network_mode keeps its default of "standard".
    const auto saved = parse_config(ostrane::testing::read_text(config_path()));
    ASSERT_TRUE(saved);
    EXPECT_EQ(saved->language, "en");
    EXPECT_EQ(saved->network_mode, "standard");
    EXPECT_EQ(*run("get_app_language"), Json("en"));

    // Unchecked: an empty or odd value is stored as given.
    EXPECT_EQ(*run("set_app_language", {{"language", ""}}), Json(""));
    EXPECT_EQ(*run("get_app_language"), Json(""));
    EXPECT_EQ(*run("set_app_language", {{"language", " FR "}}), Json(" FR "));
    EXPECT_EQ(*run("get_app_language"), Json(" FR "));
}

TEST(LanguageCommands, FirstStartAnswersTheDefaultsItCreates) {
    IsolatedUser user;
    // With no settings file yet, the first read creates one with the defaults and answers "fr".
    EXPECT_EQ(*run("get_app_language"), Json("fr"));
    EXPECT_TRUE(std::filesystem::exists(config_path()));
}

TEST(LanguageCommands, FailedSaveAnswersTheStoreError) {
    IsolatedUser user;
    // The settings base is a file, so the settings folder cannot be created.
    ostrane::testing::write_text(user.root() / "blocker", "x");
    // env() restores LOCALAPPDATA when user goes out of scope, so later tests see the isolated
    // folder again.
    user.env().set("LOCALAPPDATA", (user.root() / "blocker").string());
    const auto answer = run("set_app_language", {{"language", "en"}});
    ASSERT_FALSE(answer);
    EXPECT_EQ(answer.error().rfind("Failed to create config directory: ", 0), 0u) << answer.error();
}

// The unit-test executable has no edition manifest beside it, so the default
// profile is in force; manifests are covered by the integration tests.
TEST(EditionCommands, DefaultProfile) {
    ASSERT_EQ(current_edition().id, "ostrane");
    const Json list = *run("list_known_editions");
    ASSERT_TRUE(list.is_array());
    // Seven editions. Every row has its keys in the same fixed order, and exactly one row, the
    // default profile, is current.
    ASSERT_EQ(list.size(), 7u);
    int current = 0;
    for (const Json& row : list) {
        std::vector<std::string> keys;
        for (const auto& item : row.items()) keys.push_back(item.key());
        EXPECT_EQ(keys, (std::vector<std::string>{"id", "display_name", "family", "accent_color_hex", "is_current"}));
        if (row["is_current"].get<bool>()) {
            ++current;
            EXPECT_EQ(row["id"], "ostrane");
        }
    }
    EXPECT_EQ(current, 1);
    EXPECT_EQ(list[6].dump(),
              R"({"id":"tavisel","display_name":"Tavisel","family":"vertical","accent_color_hex":"#7C1F2E","is_current":false})");

    // current_edition_info has the same shape as a row of the list, with is_current true. A
    // refused switch leaves the current id unchanged.
    EXPECT_EQ(run("current_edition_info")->dump(),
              R"({"id":"ostrane","display_name":"Ostrane","family":"generalist","accent_color_hex":"#0F3474","is_current":true})");
    EXPECT_EQ(error_of(run("switch_edition", {{"editionId", "dunmore"}})),
              "switch_edition non disponible en mode release");
    EXPECT_EQ((*run("current_edition_info"))["id"], "ostrane");
}

TEST(PathSegment, EncodesEveryByteButTheUnreserved) {
    // The RFC 3986 unreserved characters (letters, digits and "-._~") pass unchanged. Every other
    // byte becomes "%" plus two upper-case hex digits.
    EXPECT_EQ(*commands::encode_path_segment("AZaz09-._~"), "AZaz09-._~");
    EXPECT_EQ(*commands::encode_path_segment("a/b?c#d e%"), "a%2Fb%3Fc%23d%20e%25");
    EXPECT_EQ(*commands::encode_path_segment("\xC3\xA9"), "%C3%A9");
    EXPECT_EQ(*commands::encode_path_segment("..."), "...");
    // "%" itself is encoded, so "%2e" can never reach a server as an encoded dot.
    EXPECT_EQ(*commands::encode_path_segment("%2e%2E"), "%252e%252E");
    // The empty segment and the path steps "." and ".." are refused, while "..." is an ordinary
    // name.
    for (const char* refused : {"", ".", ".."}) EXPECT_FALSE(commands::encode_path_segment(refused)) << refused;
}

TEST(LossyUtf8, ReplacesEachMaximalIllFormedSubpart) {
    using commands::decode_utf8_lossy;
    // r is the three-byte UTF-8 form of U+FFFD, the replacement character.
    const std::string r = "\xEF\xBF\xBD";
    EXPECT_EQ(decode_utf8_lossy("caf\xC3\xA9 \xF0\x9F\x98\x80"), "caf\xC3\xA9 \xF0\x9F\x98\x80");
    EXPECT_EQ(decode_utf8_lossy("a\xFF" "b"), "a" + r + "b");
    EXPECT_EQ(decode_utf8_lossy("\xC3"), r);                     // cut short at the end
    EXPECT_EQ(decode_utf8_lossy("\xE2\x82" "a"), r + "a");       // truncated 3-byte form: one replacement
    EXPECT_EQ(decode_utf8_lossy("\xC0\xAF"), r + r);             // overlong: lead and trail each
    EXPECT_EQ(decode_utf8_lossy("\xED\xA0\x80"), r + r + r);     // surrogate
    EXPECT_EQ(decode_utf8_lossy("\xF4\x90\x80\x80"), r + r + r + r);  // above U+10FFFF
    EXPECT_EQ(decode_utf8_lossy("\x80\x80"), r + r);              // stray continuation bytes
    // Built with an explicit length of 3 so the NUL byte is part of the input, and it passes
    // through unchanged.
    EXPECT_EQ(decode_utf8_lossy(std::string("a\0b", 3)), std::string("a\0b", 3));
}
