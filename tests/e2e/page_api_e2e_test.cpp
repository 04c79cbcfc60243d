// The page API from the demo web interface in the real shell: one operation of
// each group or more, dialogs answered with the keyboard, and a page that may
// not use the API refused.
#include <gtest/gtest.h>
#include <httplib.h>

#include <cstdlib>
#include <thread>

#include "e2e_support.hpp"

using namespace ostrane;
using namespace ostrane::e2e;

namespace {

// Percent-encodes text for use as one query-string value.
std::string url_encode(const std::string& text) { return httplib::detail::encode_query_param(text); }

// One entry of the demo page's API probe: the operation and its parameters.
Json call(const std::string& op, std::vector<Json> params) { return Json::array({op, Json(std::move(params))}); }

// The demo page's API probe: "?api=<list of [operation, [parameters]]>".
std::string api_entry(const Json& calls) { return "/?api=" + url_encode(calls.dump()); }

// Keeps only "record" events whose data carries this kind and returns their data objects; the kind
// "api-done" marks that the demo page has finished its calls.
std::vector<Json> api_records(const ShellRun& run, const char* kind = "api") {
    std::vector<Json> out;
    for (const auto& r : run.records())
        if (r.value("event", "") == "record" && r["data"].value("kind", "") == kind) out.push_back(r["data"]);
    return out;
}

// Exact title match over the visible top-level windows.
bool window_shown(const XServer& x, const std::string& title) {
    for (const auto& name : visible_windows(x))
        if (name == title) return true;
    return false;
}

// Focuses the dialog titled `title` and presses the key there.
bool answer_dialog(const XServer& x, const std::string& title, const std::string& key) {
    // One shell line: %1 is the first window the search found, and the key is sent only if search
    // and focus both succeeded.
    const std::string env = "DISPLAY=" + x.display() + " xdotool ";
    const std::string command = env + "search --onlyvisible --name '^" + title + "$' windowfocus --sync %1 >/dev/null 2>&1 && " +
                                env + "key " + key + " >/dev/null 2>&1";
    return std::system(command.c_str()) == 0;
}

}  // namespace

TEST(PageApiE2E, EachGroupFromTheDemoInterface) {
    XServer x;
    Installation install;
    ostrane::testing::TempDir files;
    const std::string out = (files / "out.txt").string();
    const std::string saved = (files / "saved.csv").string();
    const Json calls = Json::array({
        call("fs.writeTextFile", {out, "Grüße"}),
        call("fs.readTextFile", {out}),
        call("fs.readFile", {out}),
        call("shell.open", {"file:///etc/passwd"}),
        call("notification.isPermissionGranted", {}),
        call("notification.sendNotification", {Json{{"title", "Ostrane"}, {"body", "done"}}}),
        call("window.create",
             {"extra", Json{{"url", "index.html"}, {"title", "Ostrane extra"}, {"width", 400}, {"height", 300}}}),
        call("window.setTitle", {"extra", "Ostrane renamed"}),
        call("window.create", {"other", Json{{"url", "http://127.0.0.1:8001/"}}}),
        call("dialog.open", {Json{{"title", "Open e2e"}, {"defaultPath", files.path().string()}}}),
        call("dialog.save", {Json{{"title", "Save e2e"}, {"defaultPath", saved}}}),
        call("dialog.ask", {"Keep the results?", Json{{"title", "Question e2e"}}}),
        call("dialog.confirm", {"Discard the changes?", Json{{"title", "Confirm e2e"}, {"kind", "warning"}}}),
        call("window.close", {"extra"}),
    });
    // The demo backend serves this entry, which makes the page run the encoded calls.
    ShellRun run(install, x, {{"OSTRANE_DEMO_ENTRY", api_entry(calls)}});

    // The generous limit also covers the shell's start; the open dialog appearing shows the calls
    // before it have run.
    ASSERT_TRUE(wait_until([&] { return window_shown(x, "Open e2e"); }, 60s)) << run.out() << run.err();
    // The window calls before the dialog have run: the new window is up, renamed.
    EXPECT_TRUE(window_shown(x, "Ostrane renamed"));
    // Escape cancels the open dialog, checked below as a null value.
    ASSERT_TRUE(answer_dialog(x, "Open e2e", "Escape"));
    ASSERT_TRUE(wait_until([&] { return window_shown(x, "Save e2e"); }, 20s)) << run.err();
    screenshot(x, "page_api_save");
    // Return accepts the suggested path, which comes back as the dialog's value.
    ASSERT_TRUE(answer_dialog(x, "Save e2e", "Return"));
    ASSERT_TRUE(wait_until([&] { return window_shown(x, "Question e2e"); }, 20s)) << run.err();
    screenshot(x, "page_api_question");
    // Return answers yes (true); Escape on the confirm below gives false.
    ASSERT_TRUE(answer_dialog(x, "Question e2e", "Return"));
    ASSERT_TRUE(wait_until([&] { return window_shown(x, "Confirm e2e"); }, 20s)) << run.err();
    ASSERT_TRUE(answer_dialog(x, "Confirm e2e", "Escape"));
    ASSERT_TRUE(wait_until([&] { return !api_records(run, "api-done").empty(); }, 20s)) << run.err();

    // Grouped by operation, since window.create appears twice and both results are needed in call
    // order.
    std::map<std::string, std::vector<Json>> by_op;
    for (const auto& r : api_records(run)) by_op[r.value("op", "")].push_back(r);
    // A missing operation yields a null Json, so the checks below fail instead of throwing.
    const auto first = [&](const std::string& op) { return by_op[op].empty() ? Json() : by_op[op].front(); };

    EXPECT_EQ(first("fs.writeTextFile")["ok"], true) << first("fs.writeTextFile").dump();
    EXPECT_EQ(ostrane::testing::read_text(files / "out.txt"), "Grüße");
    EXPECT_EQ(first("fs.readTextFile")["value"], "Grüße");
    // readFile returns the file as an array of byte values, not a string.
    EXPECT_EQ(first("fs.readFile")["value"], Json({71, 114, 195, 188, 195, 159, 101}));
    EXPECT_EQ(first("shell.open")["ok"], false);
    EXPECT_EQ(first("shell.open")["error"], "URL not allowed: file:///etc/passwd");
    // Permission and sending agree with each other, whatever this desktop offers.
    const Json granted = first("notification.isPermissionGranted")["value"];
    ASSERT_TRUE(granted.is_boolean());
    EXPECT_EQ(first("notification.sendNotification")["ok"], granted);
    ASSERT_EQ(by_op["window.create"].size(), 2u);
    EXPECT_EQ(by_op["window.create"][0]["ok"], true) << by_op["window.create"][0].dump();
    EXPECT_EQ(by_op["window.create"][1]["error"], "page not allowed in a window: http://127.0.0.1:8001/");
    EXPECT_EQ(first("window.setTitle")["ok"], true);
    EXPECT_EQ(first("dialog.open")["value"], nullptr) << first("dialog.open").dump();
    EXPECT_EQ(first("dialog.save")["value"], saved) << first("dialog.save").dump();
    EXPECT_EQ(first("dialog.ask")["value"], true);
    EXPECT_EQ(first("dialog.confirm")["value"], false);
    EXPECT_EQ(first("window.close")["ok"], true);
    // Closing is checked on screen too: the renamed window goes away.
    EXPECT_TRUE(wait_until([&] { return !window_shown(x, "Ostrane renamed"); }, 10s));
}

TEST(PageApiE2E, APageFrom127001MayNotUseTheApi) {
    XServer x;
    Installation install;
    ostrane::testing::TempDir files;
    const std::string target = (files / "refused.txt").string();
    const std::string next = "http://127.0.0.1:8001" + api_entry(Json::array({call("fs.writeTextFile", {target, "x"}), call("fs.exists", {"/"})}));
    ShellRun run(install, x, {{"OSTRANE_DEMO_ENTRY", "/?probe=get_app_language&next=" + url_encode(next)}});

    ASSERT_TRUE(wait_until([&] { return !api_records(run, "api-done").empty(); }, 60s)) << run.out() << run.err();
    const auto seen = api_records(run);
    // Both calls are recorded as run from next, each with the same refusal, and the write never
    // created its file.
    ASSERT_EQ(seen.size(), 2u);
    for (const auto& r : seen) {
        EXPECT_EQ(r["href"], next);
        EXPECT_EQ(r["ok"], false);
        EXPECT_EQ(r["error"], "command not allowed from this page");
    }
    EXPECT_FALSE(std::filesystem::exists(files / "refused.txt"));
}
