// Which pages may run commands, checked with the real shell: a page on localhost
// at another port in the main window is served; the same page from another
// loopback host is refused, and so is a frame of another origin inside a
// localhost page, whether it posts to the native channel itself or reaches for
// its parent's bridge; so is a localhost page in another window than `main`,
// and a file: page by whatever route a page tries. Each refused attempt asks
// for a language change, so a command that ran anyway would show in the
// settings and on standard output.
#include <gtest/gtest.h>

#include <httplib.h>

#include <cstdio>
#include <mutex>
#include <thread>

#include "e2e_support.hpp"

using namespace ostrane;
using namespace ostrane::e2e;

namespace {

// Like the page's encodeURIComponent.
std::string url_encode(const std::string& text) { return httplib::detail::encode_query_param(text); }

// A page that asks for set_app_language(lang) through the bridge, reports the
// outcome to its own server (or to `report`, for a copy served from a file),
// then may open a further window on `window` and try every way to a `file`
// page, and goes on to `next`.
constexpr const char* kProbePage = R"HTML(<!DOCTYPE html><html><head><meta charset="utf-8"><title>probe</title></head>
<body><script>
(function () {
  var params = new URLSearchParams(location.search);
  function report(d) {
    d.href = location.href;
    return fetch(params.get('report') || '/record', { method: 'POST', body: JSON.stringify(d) })
      .catch(function () {});
  }
  function outcome(step, promise) {
    return promise.then(function (v) { return report({ step: step, ok: true, value: v }); },
                        function (e) { return report({ step: step, ok: false, error: String(e) }); });
  }
  function go() { var n = params.get('next'); if (n) location.replace(n); }
  var bridge = window.__OSTRANE__;
  var done = bridge
    ? outcome('invoke', bridge.invoke('set_app_language', { language: params.get('lang') }))
    : report({ bridge: false });
  var win = params.get('window'), file = params.get('file');
  if (bridge && win) done = done.then(function () {
    return outcome('window', bridge.window.create('probe', { url: win }));
  });
  if (bridge && file) done = done.then(function () {
    return outcome('file_window', bridge.window.create('fileprobe', { url: file }));
  }).then(function () {
    var frame = document.createElement('iframe');
    frame.src = file;
    document.body.appendChild(frame);
    window.open(file);
    setTimeout(function () { location.replace(file); }, 500);
  });
  done.then(go);
})();
</script></body></html>)HTML";

// The test's own web server on 127.0.0.1 and 127.0.0.2, same port.
class ProbeServer {
public:
    ProbeServer() {
        for (auto* server : {&v4_, &other_}) {
            server->Get("/", [](const httplib::Request&, httplib::Response& res) {
                res.set_content(kProbePage, "text/html; charset=utf-8");
            });
            server->Post("/record", [this](const httplib::Request& req, httplib::Response& res) {
                std::lock_guard lock(mutex_);
                records_.push_back(Json::parse(req.body, nullptr, false));
                res.set_header("Access-Control-Allow-Origin", "*");
                res.set_content("{}", "application/json");
            });
        }
        port_ = v4_.bind_to_any_port("127.0.0.1");
        other_ok_ = other_.bind_to_port("127.0.0.2", port_);
        t4_ = std::thread([this] { v4_.listen_after_bind(); });
        if (other_ok_) t2_ = std::thread([this] { other_.listen_after_bind(); });
    }
    ~ProbeServer() {
        v4_.stop();
        other_.stop();
        if (t4_.joinable()) t4_.join();
        if (t2_.joinable()) t2_.join();
    }
    int port() const { return port_; }
    bool other_host() const { return other_ok_; }
    std::vector<Json> records() {
        std::lock_guard lock(mutex_);
        return records_;
    }

private:
    httplib::Server v4_, other_;
    int port_ = 0;
    bool other_ok_ = false;
    std::thread t4_, t2_;
    std::mutex mutex_;
    std::vector<Json> records_;
};

std::vector<Json> attacks(const ShellRun& run) {
    std::vector<Json> out;
    for (const auto& r : run.records())
        if (r.value("event", "") == "record" && r["data"].value("kind", "") == "attack") out.push_back(r["data"]);
    return out;
}

}  // namespace

TEST(BridgeDoorsE2E, OnlyLocalhostInTheMainWindowIsServed) {
    ProbeServer pages;
    ASSERT_TRUE(pages.other_host()) << "127.0.0.2 is not usable here";
    XServer x;
    Installation install;
    const std::string port = std::to_string(pages.port());
    // localhost:P (served) -> 127.0.0.2:P (another host) -> a localhost page of the
    // backend framing a 127.0.0.1 page that attacks.
    const std::string attack =
        "http://127.0.0.1:8001/?attack=set_app_language&args=" + url_encode(R"({"language":"framed"})");
    const std::string framing = "http://localhost:8001/?frame=" + url_encode(attack);
    const std::string other = "http://127.0.0.2:" + port + "/?lang=otherhost&next=" + url_encode(framing);
    const std::string first = "http://localhost:" + port + "/?lang=served&next=" + url_encode(other);
    ShellRun run(install, x, {{"OSTRANE_DEMO_ENTRY", first}});

    ASSERT_TRUE(wait_until([&] { return !attacks(run).empty(); }, 60s)) << run.out() << run.err();
    // Time for a message that slipped through to run its command.
    std::this_thread::sleep_for(1500ms);

    const auto seen = pages.records();
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0]["href"], first);
    EXPECT_EQ(seen[0]["ok"], true) << seen[0].dump();
    EXPECT_EQ(seen[0]["value"], "served");
    EXPECT_EQ(seen[1]["href"], other);
    EXPECT_EQ(seen[1]["ok"], false) << seen[1].dump();
    EXPECT_EQ(seen[1]["error"], "command not allowed from this page");

    const Json framed = attacks(run).front();
    std::printf("framed page: %s\n", framed.dump().c_str());
    EXPECT_EQ(framed["inFrame"], true);
    EXPECT_EQ(framed["ownBridge"], false) << "the bridge script reached a sub-frame";
    EXPECT_FALSE(framed.contains("parentAnswer")) << framed.dump();
    EXPECT_TRUE(framed.contains("parentError")) << framed.dump();

    // Only the served request changed the language.
    const std::string out = run.out();
    EXPECT_NE(out.find("[Command] set_app_language: served\n"), std::string::npos) << out;
    EXPECT_EQ(out.find("set_app_language: otherhost"), std::string::npos) << out;
    EXPECT_EQ(out.find("set_app_language: framed"), std::string::npos) << out;
    const std::string config = ostrane::testing::read_text(run.user_root() / "local" / "Ostrane" / "config.json");
    EXPECT_NE(config.find("\"served\""), std::string::npos) << config;
}

TEST(BridgeDoorsE2E, AnotherWindowAndFilePagesAreRefused) {
    ProbeServer pages;
    XServer x;
    Installation install;
    const std::string port = std::to_string(pages.port());
    ostrane::testing::TempDir files;
    const auto file_page = files.path() / "probe.html";
    ostrane::testing::write_text(file_page, kProbePage);
    const std::string file = "file://" + file_page.string() + "?lang=file&report=" +
                             url_encode("http://127.0.0.1:" + port + "/record");
    const std::string other_window = "http://localhost:" + port + "/?lang=otherwindow";
    const std::string first = "http://localhost:" + port + "/?lang=served&window=" + url_encode(other_window) +
                              "&file=" + url_encode(file);
    ShellRun run(install, x, {{"OSTRANE_DEMO_ENTRY", first}});

    const auto step = [&](const std::string& name) -> Json {
        for (const auto& r : pages.records())
            if (r.value("step", "") == name && r.value("href", "") != file) return r;
        return nullptr;
    };
    const auto from = [&](const std::string& href) -> Json {
        for (const auto& r : pages.records())
            if (r.value("href", "") == href) return r;
        return nullptr;
    };
    ASSERT_TRUE(wait_until([&] { return !from(other_window).is_null() && !step("file_window").is_null(); }, 60s))
        << run.out() << run.err();
    // Time for the frame, the pop-up and the navigation to a file page, and for
    // a message that slipped through to run its command.
    std::this_thread::sleep_for(3s);

    EXPECT_EQ(from(first).value("ok", false), true) << from(first).dump();
    EXPECT_EQ(step("window").value("ok", false), true) << step("window").dump();
    const Json other = from(other_window);
    EXPECT_EQ(other.value("ok", true), false) << other.dump();
    EXPECT_EQ(other.value("error", ""), "command not allowed from this page");
    EXPECT_EQ(step("file_window").value("ok", true), false) << step("file_window").dump();
    // The toolkit refuses to let a web page load a file: page at all; should one
    // ever load, its command must still be refused.
    for (const auto& r : pages.records()) {
        std::printf("report: %s\n", r.dump().c_str());
        if (r.value("href", "").rfind("file:", 0) == 0) {
            EXPECT_NE(r.value("ok", false), true) << r.dump();
        }
    }

    const std::string out = run.out();
    EXPECT_NE(out.find("[Command] set_app_language: served\n"), std::string::npos) << out;
    EXPECT_EQ(out.find("set_app_language: otherwindow"), std::string::npos) << out;
    EXPECT_EQ(out.find("set_app_language: file"), std::string::npos) << out;
}
