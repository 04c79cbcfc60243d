// A real backend for development and tests: it honours the shell's backend
// contract on loopback port 8001, serves a demo web interface, and can record
// what it receives and misbehave on request (see README.md).
#include <httplib.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "backend/contract.hpp"
#include "embedded_web.hpp"

namespace contract = ostrane::backend::contract;
using Json = nlohmann::ordered_json;

namespace {

// Returns the variable's value, or nothing when it is unset; an empty value comes back as an empty
// string.
std::optional<std::string> env(const char* name) {
    const char* value = std::getenv(name);
    if (value == nullptr) return std::nullopt;
    return std::string(value);
}

// Unset or empty gives the fallback, as does text with no leading number or a value out of range
// for long; text like "12abc" reads as 12.
long env_number(const char* name, long fallback) {
    auto text = env(name);
    if (!text || text->empty()) return fallback;
    try {
        return std::stol(*text);
    } catch (...) {
        return fallback;
    }
}

// Test behaviour, read once from the environment when Knobs is constructed.
struct Knobs {
    std::optional<std::string> record_file =
        env("OSTRANE_DEMO_RECORD").value_or("").empty() ? std::nullopt : env("OSTRANE_DEMO_RECORD");
    // When the variable is set but is not a number, this becomes 0, so the backend exits with
    // status 0 right after recording its start.
    std::optional<long> exit_at_start = env("OSTRANE_DEMO_EXIT_AT_START").value_or("").empty()
                                            ? std::nullopt
                                            : std::optional<long>(env_number("OSTRANE_DEMO_EXIT_AT_START", 0));
    long health_delay_ms = env_number("OSTRANE_DEMO_HEALTH_DELAY_MS", 0);
    // How many health requests get the starting status before 200 becomes possible.
    long healthy_after = env_number("OSTRANE_DEMO_HEALTHY_AFTER", 0);
    int starting_status = static_cast<int>(env_number("OSTRANE_DEMO_STARTING_STATUS", 503));
    // Only the exact text "1" turns these switches on.
    bool health_hang = env("OSTRANE_DEMO_HEALTH_HANG").value_or("") == "1";
    bool ignore_shutdown = env("OSTRANE_DEMO_IGNORE_SHUTDOWN").value_or("") == "1";
    // Comma-separated ids of clients that start out pending; an empty value means none.
    std::string pending = env("OSTRANE_DEMO_PENDING").value_or("demo-client-1,demo-client-2");
    // Where a plain "/" sends the page, e.g. "/?probe=is_dev_mode" for the probe mode.
    std::string entry = env("OSTRANE_DEMO_ENTRY").value_or("");
};

// Appends one JSON object per line to the record file, or does nothing when no file was set; the
// mutex keeps lines from the two listener threads from interleaving, and the file is reopened for
// each line.
class Recorder {
public:
    explicit Recorder(std::optional<std::string> file) : file_(std::move(file)) {}
    void write(Json line) {
        if (!file_) return;
        // The monotonic clock that every process here shares, for the benchmarks.
        line["mono_ns"] = std::chrono::duration_cast<std::chrono::nanoseconds>(
                              std::chrono::steady_clock::now().time_since_epoch())
                              .count();
        std::lock_guard lock(mutex_);
        std::ofstream out(*file_, std::ios::app | std::ios::binary);
        // Invalid UTF-8 in a recorded body is replaced rather than thrown on, so recording never
        // aborts a request.
        out << line.dump(-1, ' ', false, Json::error_handler_t::replace) << '\n';
    }

private:
    std::optional<std::string> file_;
    std::mutex mutex_;
};

struct Client {
    std::string client_id;
    std::string address;
};

// The backend's state, shared by both listeners.
class Backend {
public:
    // recorder_ is built from knobs_.record_file, which works only because knobs_ is declared
    // before recorder_ and so is initialized first.
    explicit Backend(Knobs knobs) : knobs_(std::move(knobs)), recorder_(knobs_.record_file) {
        token_ = env(contract::kEnvSecurityToken.data());
        // Splits the pending list at commas and skips empty parts: "a,,b," gives a and b, each
        // with the same fixed address, and an empty list adds nobody.
        std::size_t start = 0;
        while (start <= knobs_.pending.size() && !knobs_.pending.empty()) {
            auto end = knobs_.pending.find(',', start);
            if (end == std::string::npos) end = knobs_.pending.size();
            if (end > start) pending_.push_back({knobs_.pending.substr(start, end - start), "192.0.2.10"});
            start = end + 1;
        }
    }

    const Knobs& knobs() const { return knobs_; }
    Recorder& recorder() { return recorder_; }

    // Records the contract's three variables as seen at start, null for an unset one, plus the
    // working directory; an error reading the directory gives an empty path instead of an
    // exception.
    void record_start() {
        Json vars = Json::object();
        for (auto name : {contract::kEnvSecurityToken, contract::kEnvNetworkMode, contract::kEnvEdition}) {
            auto value = env(std::string(name).c_str());
            vars[std::string(name)] = value ? Json(*value) : Json(nullptr);
        }
        std::error_code ec;
        recorder_.write(Json{{"event", "start"}, {"env", vars}, {"cwd", std::filesystem::current_path(ec).string()}});
    }

    // Records every request with its shutdown-source and token headers, null when a header is
    // absent, and its raw body.
    void record_request(const httplib::Request& req) {
        auto header = [&](std::string_view name) {
            return req.has_header(std::string(name).c_str()) ? Json(req.get_header_value(std::string(name).c_str()))
                                                             : Json(nullptr);
        };
        recorder_.write(Json{{"event", "request"},
                             {"method", req.method},
                             {"path", req.path},
                             {"source", header(contract::kShutdownSourceHeader)},
                             {"token", header(contract::kTokenHeader)},
                             {"body", req.body}});
    }

    // Refuses every request when the backend was started without a token; otherwise the token
    // header must match exactly.
    bool token_ok(const httplib::Request& req) const {
        const std::string header(contract::kTokenHeader);
        return token_ && req.has_header(header.c_str()) && req.get_header_value(header.c_str()) == *token_;
    }

    // Health: the starting status until the delay has passed and the first
    // requests have been answered, then 200.
    int health_status() {
        // fetch_add returns the count before this request, so with healthy_after 2 and no delay
        // the first two requests get the starting status and the third gets 200; both the count
        // and the delay must be satisfied.
        const long seen = health_requests_.fetch_add(1);
        const auto age = std::chrono::steady_clock::now() - started_;
        if (seen < knobs_.healthy_after || age < std::chrono::milliseconds(knobs_.health_delay_ms))
            return knobs_.starting_status;
        return 200;
    }

    // Blocks until the backend stops; for a health check that never answers.
    void hang() {
        std::unique_lock lock(stop_mutex_);
        // stopping_ is set only in wait_for_stop_request, so a hanging health request is released
        // once main has taken the stop request, before the servers are stopped.
        stop_cv_.wait(lock, [this] { return stopping_; });
    }

    void request_stop() {
        {
            std::lock_guard lock(stop_mutex_);
            stop_requested_ = true;
        }
        stop_cv_.notify_all();
    }

    // Waits for the shutdown request, then sets stopping_ and wakes any hung health requests; with
    // ignore_shutdown set, no request ever sets stop_requested_, so main waits here until the
    // process is killed.
    void wait_for_stop_request() {
        std::unique_lock lock(stop_mutex_);
        stop_cv_.wait(lock, [this] { return stop_requested_; });
        stopping_ = true;
        stop_cv_.notify_all();
    }

    // Guards pending_, authorized_ and access_mode, which the handler threads of both listeners
    // change; guarded holds it around each handler.
    std::mutex clients_mutex;
    std::vector<Client> pending_;
    std::vector<Client> authorized_;
    std::string access_mode = "localhost_only";

private:
    Knobs knobs_;
    Recorder recorder_;
    std::optional<std::string> token_;
    std::atomic<long> health_requests_{0};
    std::chrono::steady_clock::time_point started_ = std::chrono::steady_clock::now();
    std::mutex stop_mutex_;
    std::condition_variable stop_cv_;
    bool stop_requested_ = false;
    bool stopping_ = false;
};

void send_json(httplib::Response& res, const Json& value, int status = 200) {
    res.status = status;
    res.set_content(value.dump(), "application/json");
}

std::string_view mime_type(std::string_view path) {
    if (path.ends_with(".html")) return "text/html; charset=utf-8";
    if (path.ends_with(".js")) return "text/javascript; charset=utf-8";
    if (path.ends_with(".css")) return "text/css; charset=utf-8";
    if (path.ends_with(".svg")) return "image/svg+xml";
    return "application/octet-stream";
}

Json client_list(const std::vector<Client>& clients) {
    Json list = Json::array();
    for (const auto& c : clients) list.push_back(Json{{"client_id", c.client_id}, {"address", c.address}});
    return list;
}

// The only modes that the access-config POST accepts.
const std::vector<std::string> kAccessModes = {"localhost_only", "authorized_only", "open"};

void add_routes(httplib::Server& server, Backend& backend) {
    using Handler = std::function<void(const httplib::Request&, httplib::Response&)>;
    // Every request is recorded before it is handled, so that one that ends the
    // backend is on record too.
    auto recorded = [&backend](Handler handler) {
        return [&backend, handler](const httplib::Request& req, httplib::Response& res) {
            backend.record_request(req);
            handler(req, res);
        };
    };
    // The local API answers only to the shell that started it.
    auto guarded = [&backend, recorded](Handler handler) {
        return recorded([&backend, handler](const httplib::Request& req, httplib::Response& res) {
            // The token is checked before the lock is taken, so a refused request never waits on
            // the client lists.
            if (!backend.token_ok(req)) return send_json(res, Json{{"error", "invalid or missing token"}}, 401);
            std::lock_guard lock(backend.clients_mutex);
            handler(req, res);
        });
    };

    // With health_hang set, the request blocks inside the handler until the backend is stopping,
    // and no reply is set.
    server.Get(std::string(contract::kHealthPath), recorded([&backend](const httplib::Request&, httplib::Response& res) {
        if (backend.knobs().health_hang) {
            backend.hang();
            return;
        }
        const int status = backend.health_status();
        send_json(res, Json{{"status", status == 200 ? "ok" : "starting"}}, status);
    }));

    // The reply is set before the stop is requested; main then waits 100 ms before closing the
    // sockets so that the reply can still be sent.
    server.Post(std::string(contract::kShutdownPath), recorded([&backend](const httplib::Request&, httplib::Response& res) {
        send_json(res, Json{{"success", true}});
        if (!backend.knobs().ignore_shutdown) backend.request_stop();
    }));

    // Neither recorded nor guarded: it writes its own record event and keeps the body as parsed
    // JSON, or as a plain string when it does not parse.
    server.Post("/demo/record", [&backend](const httplib::Request& req, httplib::Response& res) {
        auto data = Json::parse(req.body, nullptr, false);
        backend.recorder().write(Json{{"event", "record"}, {"data", data.is_discarded() ? Json(req.body) : data}});
        send_json(res, Json{{"success", true}});
    });

    server.Get(std::string(contract::kPendingAuthorizationsPath),
               guarded([&backend](const httplib::Request&, httplib::Response& res) {
                   send_json(res, Json{{"pending", client_list(backend.pending_)}});
               }));

    server.Post(std::string(contract::kAuthorizeClientPath),
                guarded([&backend](const httplib::Request& req, httplib::Response& res) {
                    auto body = Json::parse(req.body, nullptr, false);
                    // The body must be an object with a string client_id and a boolean authorized;
                    // anything else gets a 400.
                    if (body.is_discarded() || !body.is_object() || !body.contains("client_id") ||
                        !body["client_id"].is_string() || !body.contains("authorized") ||
                        !body["authorized"].is_boolean())
                        return send_json(res, Json{{"error", "expected client_id and authorized"}}, 400);
                    const std::string id = body["client_id"];
                    const bool authorized = body["authorized"];
                    auto& pending = backend.pending_;
                    auto it = std::find_if(pending.begin(), pending.end(), [&](const Client& c) { return c.client_id == id; });
                    // An id that is not pending, including one already decided, gets a 404.
                    if (it == pending.end()) return send_json(res, Json{{"error", "unknown client"}}, 404);
                    Client client = *it;
                    pending.erase(it);
                    // A refused client is only removed from pending; an approved one moves to the
                    // authorized list.
                    if (authorized) backend.authorized_.push_back(client);
                    send_json(res, Json{{"authorized", authorized}, {"client_id", id}});
                }));

    server.Get(std::string(contract::kApiAccessConfigPath),
               guarded([&backend](const httplib::Request&, httplib::Response& res) {
                   send_json(res, Json{{"mode", backend.access_mode},
                                       {"modes", kAccessModes},
                                       {"authorized_clients", client_list(backend.authorized_)}});
               }));

    server.Post(std::string(contract::kApiAccessConfigPath),
                guarded([&backend](const httplib::Request& req, httplib::Response& res) {
                    auto body = Json::parse(req.body, nullptr, false);
                    if (body.is_discarded() || !body.is_object() || !body.contains("mode") || !body["mode"].is_string())
                        return send_json(res, Json{{"success", false}, {"error", "expected mode"}}, 400);
                    const std::string mode = body["mode"];
                    if (std::find(kAccessModes.begin(), kAccessModes.end(), mode) == kAccessModes.end())
                        return send_json(res, Json{{"success", false}, {"error", "unknown mode"}}, 400);
                    backend.access_mode = mode;
                    send_json(res, Json{{"success", true}, {"mode", mode}});
                }));

    // The id arrives percent-decoded and may hold any character, a slash included.
    server.Delete(std::string(contract::kAuthorizedClientPathPrefix) + "(.+)",
                  guarded([&backend](const httplib::Request& req, httplib::Response& res) {
                      // Every authorized entry with this id is removed; success is false when none
                      // matched.
                      const std::string id = req.matches[1];
                      auto& list = backend.authorized_;
                      const auto before = list.size();
                      list.erase(std::remove_if(list.begin(), list.end(), [&](const Client& c) { return c.client_id == id; }),
                                 list.end());
                      send_json(res, Json{{"success", list.size() != before}});
                  }));

    // The catch-all GET is registered after the specific routes, and cpp-httplib tries handlers in
    // the order they were registered, so those routes match first.
    server.Get("/(.*)", recorded([&backend](const httplib::Request& req, httplib::Response& res) {
        // Only a bare "/" with no query redirects, so an entry such as "/?probe=is_dev_mode"
        // arrives as a request with a query and gets index.html instead of redirecting again.
        if (req.path == "/" && req.params.empty() && !backend.knobs().entry.empty()) {
            res.set_redirect(backend.knobs().entry);
            return;
        }
        const std::string path = req.path == "/" ? "/index.html" : req.path;
        for (const auto& file : demo::embedded_web_files()) {
            // Paths are compared exactly against "/" plus each embedded name, so only embedded
            // files can be served.
            if ("/" + std::string(file.name) == path) {
                res.set_content(std::string(file.content), std::string(mime_type(path)));
                return;
            }
        }
        send_json(res, Json{{"error", "not found"}}, 404);
    }));
    auto not_found = recorded([](const httplib::Request&, httplib::Response& res) {
        send_json(res, Json{{"error", "not found"}}, 404);
    });
    // Other POST, PUT and DELETE paths are still recorded, then answered with a JSON 404.
    server.Post("/(.*)", not_found);
    server.Put("/(.*)", not_found);
    server.Delete("/(.*)", not_found);
}

}  // namespace

int main() {
    Knobs knobs;
    Backend backend(knobs);
    backend.record_start();
    if (knobs.exit_at_start) return static_cast<int>(*knobs.exit_at_start);

    // "localhost" may resolve to either loopback address; listen on both.
    httplib::Server v4;
    httplib::Server v6;
    add_routes(v4, backend);
    add_routes(v6, backend);
    // The IPv4 listener is required, while IPv6 is used only when ::1 can be bound.
    if (!v4.bind_to_port("127.0.0.1", contract::kPort)) {
        std::cerr << "[demo-backend] cannot listen on 127.0.0.1:" << contract::kPort << std::endl;
        return 1;
    }
    const bool has_v6 = v6.bind_to_port("::1", contract::kPort);
    // Each server listens on its own thread while the main thread waits for the shutdown request.
    std::thread t4([&] { v4.listen_after_bind(); });
    std::thread t6;
    if (has_v6) t6 = std::thread([&] { v6.listen_after_bind(); });
    std::cout << "[demo-backend] listening on 127.0.0.1:" << contract::kPort << (has_v6 ? " and [::1]" : "")
              << std::endl;

    backend.wait_for_stop_request();
    // Let the answer to the shutdown request leave before the sockets close.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    // stop makes listen_after_bind return, so both threads can be joined; t6 runs only when IPv6
    // was bound.
    v4.stop();
    if (has_v6) v6.stop();
    t4.join();
    if (t6.joinable()) t6.join();
    std::cout << "[demo-backend] stopped" << std::endl;
    return 0;
}
