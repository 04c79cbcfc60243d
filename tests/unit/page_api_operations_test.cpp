// The page API's dispatch without a display: names, argument errors, the URL
// rule, the dialog and window arguments as the host receives them, and the
// page-side script generated from the same table.
#include <gtest/gtest.h>

#include "page_api/page_api.hpp"
#include "ui/bridge_protocol.hpp"
#include "ui/window_pages.hpp"

using namespace ostrane;
using namespace ostrane::page_api;

namespace {

// Records what the operations ask of the toolkit and answers as told.
class FakeHost final : public Host {
public:
    // Keeps the last options received and answers with chosen, as set by the test.
    Result<std::vector<std::string>> choose_files(const OpenDialog& d) override {
        open = d;
        return chosen;
    }
    // Answers with the first chosen path, or with an empty optional when chosen is empty.
    Result<std::optional<std::string>> choose_save_file(const SaveDialog& d) override {
        save = d;
        if (chosen.empty()) return std::optional<std::string>{};
        return std::optional<std::string>(chosen.front());
    }
    // Stores the dialog and returns yes, so the test controls the answer given to ask and confirm.
    Result<bool> show_message(const MessageDialog& d) override {
        message = d;
        return yes;
    }
    // Records each URL and reports success, so only the dispatcher's own rule can refuse one.
    Status open_url(const std::string& url) override {
        opened.push_back(url);
        return {};
    }
    bool notifications_available() override { return can_notify; }
    // Joins title and body with a bar, so one string shows both arguments.
    Status notify(const std::string& title, const std::string& body) override {
        notified.push_back(title + "|" + body);
        return {};
    }
    Status create_window(const WindowRequest& r) override {
        created = r;
        return {};
    }
    // Each window action is appended in call order with its label, kind and title.
    Status window_action(const std::string& label, WindowAction action, const std::string& title) override {
        actions.push_back({label, action, title});
        return {};
    }

    std::vector<std::string> chosen;
    bool yes = true;
    bool can_notify = true;
    // These optionals stay empty until the matching host call happens, which lets a test show that
    // a dialog or window was never requested.
    std::optional<OpenDialog> open;
    std::optional<SaveDialog> save;
    std::optional<MessageDialog> message;
    std::vector<std::string> opened;
    std::vector<std::string> notified;
    std::optional<WindowRequest> created;
    struct Action {
        std::string label;
        WindowAction action;
        std::string title;
    };
    std::vector<Action> actions;
};

}  // namespace

// Only the http, https, mailto and tel prefixes are admitted. The cases pin the edges: a scheme
// with nothing after it, a scheme in capitals, and a leading space.
TEST(PageApiUrlRule, AdmitsMailTelAndWebLinksOnly) {
    struct Case {
        const char* url;
        bool admitted;
    };
    const Case cases[] = {
        {"https://example.org/help", true},
        {"http://localhost:8001/docs", true},
        {"mailto:someone@example.org", true},
        {"tel:0123456789", true},
        {"https://a.b", true},
        {"https://ab", true},
        {"https://a", false},       // a word and then at least one more character
        {"mailto:", false},
        {"https://", false},
        {"https:///etc/passwd", false},
        {"HTTPS://example.org", false},  // the pattern is case-sensitive
        {"file:///etc/passwd", false},
        {"javascript:alert(1)", false},
        {"ftp://example.org", false},
        {"/usr/bin/xterm", false},
        {"xterm -e sh", false},
        {" https://example.org", false},  // anchored at the very start
        {"", false},
    };
    for (const Case& c : cases) EXPECT_EQ(url_may_be_opened(c.url), c.admitted) << c.url;

    // Through dispatch, a refused URL gives an error naming it and never reaches the host.
    FakeHost host;
    const auto refused = dispatch("api:shell.open", {{"url", "file:///etc/passwd"}}, host);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), "URL not allowed: file:///etc/passwd");
    EXPECT_TRUE(host.opened.empty());
    ASSERT_TRUE(dispatch("api:shell.open", {{"url", "mailto:a@b.c"}}, host));
    EXPECT_EQ(host.opened, std::vector<std::string>{"mailto:a@b.c"});
}

// Names are matched exactly, including case and the api: prefix, and the error echoes the full
// name as given.
TEST(PageApiDispatch, UnknownNamesAndArgumentErrorsReadLikeTheCommands) {
    FakeHost host;
    EXPECT_EQ(dispatch("api:fs.format", Json::object(), host).error(), "command api:fs.format not found");
    EXPECT_EQ(dispatch("api:FS.exists", {{"path", "/"}}, host).error(), "command api:FS.exists not found");
    EXPECT_EQ(dispatch("read_text_file", {{"path", "/"}}, host).error(), "command read_text_file not found");
    // A missing key gives an error naming the key and the command without its api: prefix.
    EXPECT_EQ(dispatch("api:fs.writeTextFile", {{"path", "/tmp/x"}}, host).error(),
              "invalid args `contents` for command `fs.writeTextFile`: command fs.writeTextFile missing required "
              "key contents");
    // For a wrong type, only the message prefix and the type phrase are pinned.
    const auto wrong = dispatch("api:fs.exists", {{"path", 3}}, host);
    ASSERT_FALSE(wrong);
    EXPECT_EQ(wrong.error().rfind("invalid args `path` for command `fs.exists`: ", 0), 0u) << wrong.error();
    EXPECT_NE(wrong.error().find("type must be string"), std::string::npos) << wrong.error();
    // Bad values fail too: a string for recursive, an unknown kind, a zero width and an empty
    // label.
    EXPECT_FALSE(dispatch("api:fs.createDir", {{"path", "/tmp"}, {"recursive", "yes"}}, host));
    EXPECT_FALSE(dispatch("api:dialog.message", {{"message", "m"}, {"kind", "shout"}}, host));
    // These checks fail before the host is asked, so no dialog or window is recorded.
    EXPECT_FALSE(host.message);  // the dialog never opened
    EXPECT_FALSE(dispatch("api:window.create", {{"label", "w"}, {"url", "x"}, {"width", 0}}, host));
    EXPECT_FALSE(dispatch("api:window.create", {{"label", ""}, {"url", "x"}}, host));
    EXPECT_FALSE(host.created);
}

TEST(PageApiDispatch, DialogsPassTheirOptionsAndAnswerAsThePageExpects) {
    FakeHost host;
    // Two filters, one with two extensions and one with *. wildcard() must join each one as "name
    // (patterns)|patterns", with the pairs separated by bars.
    const Json filters = Json::parse(R"([{"name":"Tables","extensions":["csv","tsv"]},{"name":"All","extensions":["*"]}])");
    // With chosen empty, open answers null.
    EXPECT_EQ(dispatch("api:dialog.open", {{"title", "Pick"}, {"filters", filters}}, host).value(), nullptr);
    ASSERT_TRUE(host.open);
    EXPECT_EQ(host.open->title, "Pick");
    // multiple defaults to false when absent.
    EXPECT_FALSE(host.open->multiple);
    EXPECT_EQ(wildcard(host.open->filters), "Tables (*.csv;*.tsv)|*.csv;*.tsv|All (*)|*");

    // With two paths chosen, a single-file open returns only the first, and a multiple open
    // returns the whole list as an array.
    host.chosen = {"/a.csv", "/b.csv"};
    EXPECT_EQ(dispatch("api:dialog.open", Json::object(), host).value(), "/a.csv");
    EXPECT_EQ(dispatch("api:dialog.open", {{"multiple", true}, {"defaultPath", "/data"}}, host).value(),
              Json({"/a.csv", "/b.csv"}));
    EXPECT_EQ(host.open->default_path, "/data");
    // save returns the first chosen path, since that is what FakeHost answers.
    EXPECT_EQ(dispatch("api:dialog.save", {{"defaultPath", "/out.csv"}}, host).value(), "/a.csv");

    // A filter with no extensions, an empty extension list, a bar inside an extension (the bar is
    // the wildcard separator), or filters that are not an array are all refused with the filters
    // error.
    for (const char* bad : {R"([{"name":"x"}])", R"([{"name":"x","extensions":[]}])",
                            R"([{"name":"x","extensions":["a|b"]}])", R"("csv")"}) {
        const auto r = dispatch("api:dialog.open", {{"filters", Json::parse(bad)}}, host);
        ASSERT_FALSE(r) << bad;
        EXPECT_EQ(r.error().rfind("invalid args `filters` for command `dialog.open`", 0), 0u) << r.error();
    }

    // With yes false, ask and confirm both return false. ask asks for Yes/No buttons, confirm for
    // OK/Cancel, and the kind is passed through.
    host.yes = false;
    EXPECT_EQ(dispatch("api:dialog.ask", {{"message", "Go?"}}, host).value(), false);
    EXPECT_EQ(host.message->buttons, Buttons::YesNo);
    EXPECT_EQ(dispatch("api:dialog.confirm", {{"message", "Go?"}, {"kind", "warning"}}, host).value(), false);
    EXPECT_EQ(host.message->buttons, Buttons::OkCancel);
    EXPECT_EQ(host.message->kind, MessageKind::Warning);
    // message answers null even though yes is false.
    EXPECT_EQ(dispatch("api:dialog.message", {{"message", "Done"}, {"title", "T"}}, host).value(), nullptr);
    EXPECT_EQ(host.message->title, "T");
}

// Answers follow can_notify: granted and true while it holds, denied and false otherwise. A send
// then fails without reaching the host.
TEST(PageApiDispatch, NotificationsFollowWhatTheDesktopCanShow) {
    FakeHost host;
    EXPECT_EQ(dispatch("api:notification.requestPermission", Json::object(), host).value(), "granted");
    ASSERT_TRUE(dispatch("api:notification.sendNotification", {{"title", "T"}, {"body", "B"}}, host));
    EXPECT_EQ(host.notified, std::vector<std::string>{"T|B"});
    host.can_notify = false;
    EXPECT_EQ(dispatch("api:notification.isPermissionGranted", Json::object(), host).value(), false);
    EXPECT_EQ(dispatch("api:notification.requestPermission", Json::object(), host).value(), "denied");
    EXPECT_EQ(dispatch("api:notification.sendNotification", {{"title", "T"}}, host).error(),
              "notifications cannot be shown on this desktop");
    // Only the notification sent while can_notify held was recorded.
    EXPECT_EQ(host.notified.size(), 1u);
}

TEST(PageApiDispatch, WindowsByLabel) {
    FakeHost host;
    // The request gives no title or width, so the recorded request shows the defaults Ostrane and
    // 800.
    ASSERT_TRUE(dispatch("api:window.create", {{"label", "help"}, {"url", "http://localhost:8001/help"}}, host));
    EXPECT_EQ(host.created->title, "Ostrane");
    EXPECT_EQ(host.created->width, 800);
    // setTitle and hide are both recorded as window actions against their label, in call order.
    ASSERT_TRUE(dispatch("api:window.setTitle", {{"label", "main"}, {"title", "Neu"}}, host));
    ASSERT_TRUE(dispatch("api:window.hide", {{"label", "help"}}, host));
    ASSERT_EQ(host.actions.size(), 2u);
    EXPECT_EQ(host.actions[0].title, "Neu");
    EXPECT_EQ(host.actions[1].action, WindowAction::Hide);
    // setTitle without a title fails.
    EXPECT_FALSE(dispatch("api:window.setTitle", {{"label", "main"}}, host));
}

TEST(PageApiWindowPages, EmbeddedAndLocalhostPagesOnly) {
    for (const char* ok : {"index.html", "splash", "ostrane://app/index.html", "http://localhost:8001/",
                           "https://localhost/x"})
        EXPECT_TRUE(ui::window_page_allowed(ok)) << ok;
    for (const char* refused : {"", "http://127.0.0.1:8001/", "https://example.org/", "file:///etc/passwd",
                                "javascript:alert(1)", "http://localhost.example.org/", "data:text/html,x"})
        EXPECT_FALSE(ui::window_page_allowed(refused)) << refused;
}

TEST(PageApiScript, EveryGroupIsInTheBridgeAndCallsThroughTheReservedPrefix) {
    // The generated bridge script must contain each group and the listed op bindings, with options
    // arguments marked by a leading star.
    const std::string script = bridge::bridge_script("s");
    for (const char* member : {"[\"dialog\"]", "[\"fs\"]", "[\"shell\"]", "[\"notification\"]", "[\"window\"]",
                               "[\"readTextFile\"] = op(\"fs.readTextFile\", [\"path\"])",
                               "[\"createDir\"] = op(\"fs.createDir\", [\"path\",\"*options\"])"})
        EXPECT_NE(script.find(member), std::string::npos) << member;
    // Every op invokes through the api: prefix, which is_api_name recognises and plain command
    // names lack.
    EXPECT_NE(script.find("return invoke(\"api:\" + name, args)"), std::string::npos);
    EXPECT_TRUE(is_api_name("api:fs.exists"));
    EXPECT_FALSE(is_api_name("read_text_file"));
}
