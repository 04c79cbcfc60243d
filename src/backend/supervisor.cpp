/*
 * Starts the backend on a detached thread and moves the user from the splash window to the main
 * one. run_startup_supervisor runs the steps in order: it reports status to the splash, verifies
 * the backend binary when one is found, spawns the backend, and publishes the child into the
 * shared slot under its mutex so the shutdown path can stop it. It then polls the health URL,
 * navigates the main window and swaps the windows. A failure sends an error event to the splash
 * and ends the thread, leaving the splash open. Every wait comes from the timings in the inputs.
 */
#include "backend/supervisor.hpp"

#include <httplib.h>

#include <exception>
#include <thread>
#include <utility>

#include "app/boot_trace.hpp"
#include "backend/integrity.hpp"
#include "backend/launch.hpp"
#include "edition/edition.hpp"
#include "platform/environment.hpp"
#include "shell/log.hpp"

namespace ostrane::backend {

namespace {

void send_status(Window& splash, std::string_view text) { splash.emit("loading-status", Json(std::string(text))); }
void send_error(Window& splash, std::string_view text) { splash.emit("loading-error", Json(std::string(text))); }

bool health_ok(const SupervisorTimings& timings) {
    // "scheme://host:port" and the path after it.
    const auto& url = timings.health_url;
    const auto authority = url.find("://");
    const auto slash = url.find('/', authority == std::string::npos ? 0 : authority + 3);
    const std::string base = slash == std::string::npos ? url : url.substr(0, slash);
    const std::string path = slash == std::string::npos ? "/" : url.substr(slash);
    httplib::Client client(base);
    const auto connect = timings.health_connect_timeout;
    const auto read = timings.health_read_timeout;
    // Each limit is split into whole seconds and leftover microseconds: 1500 ms becomes 1 s and
    // 500000 µs, and the defaults of 1000 and 2000 ms become 1 s and 2 s with 0 µs.
    client.set_connection_timeout(std::chrono::duration_cast<std::chrono::seconds>(connect).count(),
                                  std::chrono::duration_cast<std::chrono::microseconds>(connect % std::chrono::seconds(1)).count());
    client.set_read_timeout(std::chrono::duration_cast<std::chrono::seconds>(read).count(),
                            std::chrono::duration_cast<std::chrono::microseconds>(read % std::chrono::seconds(1)).count());
    auto response = client.Get(path);
    // No response at all (refused, timed out) and any status other than 200 both count as not yet
    // healthy.
    return response && response->status == 200;
}

}  // namespace

SupervisorInputs make_supervisor_inputs(std::shared_ptr<Window> splash, std::shared_ptr<Window> main,
                                        std::string language, std::string security_token,
                                        std::string network_mode, std::shared_ptr<BackendSlot> slot) {
    const auto& edition = current_edition();
    SupervisorInputs inputs;
    inputs.splash = std::move(splash);
    inputs.main = std::move(main);
    inputs.language = std::move(language);
    inputs.security_token = std::move(security_token);
    inputs.network_mode = std::move(network_mode);
    inputs.slot = std::move(slot);
    // timings is not set here and keeps the SupervisorTimings defaults.
    inputs.app_dir = platform::application_directory();
    inputs.backend_name = edition.backend_name;
    inputs.edition_id = edition.id;
    return inputs;
}

Status wait_for_server(Window& splash, const SupervisorTimings& timings) {
    const std::string max = std::to_string(timings.health_attempts);
    // With the defaults this makes up to 40 attempts, each failure followed by a 500 ms pause. At
    // least 20 s therefore pass before the timeout error, plus up to 3 s of request limits per
    // attempt.
    for (int n = 1; n <= timings.health_attempts; ++n) {
        send_status(splash, std::string(kStatusStarting) + " (" + std::to_string(n) + "/" + max + ")");
        if (health_ok(timings)) {
            boot_trace::mark("wait_for_server: health_ok at attempt=" + std::to_string(n));
            send_status(splash, kStatusReady);
            return {};
        }
        // With still_waiting_every at 4, attempts 4, 8, 12 and so on are traced; a value of zero
        // or less turns these marks off.
        if (timings.still_waiting_every > 0 && n % timings.still_waiting_every == 0)
            boot_trace::mark("wait_for_server: still_waiting attempt=" + std::to_string(n));
        std::this_thread::sleep_for(timings.health_pause);
    }
    return make_error(std::string(kErrorTimeout));
}

void run_startup_supervisor(SupervisorInputs inputs) {
    Window& splash = *inputs.splash;
    const auto& timings = inputs.timings;

    boot_trace::mark("fastapi_thread: enter");
    splash.emit("set-language", Json(inputs.language));
    send_status(splash, kStatusInitialising);
    send_status(splash, kStatusStarting);

    boot_trace::mark("fastapi_thread: before_integrity_resolution");
    // When no binary is found the check is skipped and the start goes on; only a binary that is
    // found and then fails verification stops the start here, before any spawn.
    if (auto executable = resolve_backend_to_verify(inputs.app_dir, inputs.backend_name)) {
        boot_trace::mark("fastapi_thread: integrity_check_start");
        if (auto verified = verify_backend_integrity(inputs.app_dir, *executable); !verified) {
            boot_trace::mark("fastapi_thread: integrity_check_failed");
            log::err(verified.error());
            send_error(splash, verified.error());
            // Nothing follows the error; the pause only delays the thread's end.
            std::this_thread::sleep_for(timings.integrity_failure_pause);
            return;
        }
        boot_trace::mark("fastapi_thread: integrity_check_ok");
    } else {
        boot_trace::mark("fastapi_thread: integrity_skipped_binary_not_found");
        log::err("[Integrity] Binaire non trouvé pour vérification — délégué à start_fastapi_server");
    }

    boot_trace::mark("fastapi_thread: before_spawn");
    auto child = start_fastapi_server(LaunchInputs{inputs.app_dir, inputs.backend_name, inputs.edition_id,
                                                   inputs.security_token, inputs.network_mode});
    if (!child) {
        boot_trace::mark("fastapi_thread: spawn_failed");
        send_error(splash, "Impossible de démarrer le serveur: " + child.error());
        log::err("Erreur au lancement de FastAPI: " + child.error());
        return;
    }
    boot_trace::mark("fastapi_thread: spawn_returned");
    // Stored under the slot's mutex, which run_shutdown_sequence holds for its whole run, so a
    // shutdown either takes this child or has finished before it is stored.
    if (inputs.slot) {
        std::lock_guard lock(inputs.slot->mutex);
        // A child already there is let go, not stopped.
        inputs.slot->child = std::move(child).value();
    }

    boot_trace::mark("fastapi_thread: wait_for_server_start");
    // On failure the child stays in the slot, so a later shutdown still stops it.
    if (auto ready = wait_for_server(splash, timings); !ready) {
        boot_trace::mark("fastapi_thread: wait_for_server_failed");
        send_error(splash, ready.error());
        log::err("Erreur au démarrage du serveur: " + ready.error());
        return;
    }

    boot_trace::mark("fastapi_thread: server_ready");
    send_status(splash, kStatusLoadingInterface);
    // The main window is navigated while hidden; it is shown and focused only after handover_pause
    // and after the splash is closed.
    inputs.main->eval(kHandoverScript);
    std::this_thread::sleep_for(timings.handover_pause);
    splash.close();
    inputs.main->show();
    inputs.main->focus();
    boot_trace::mark("fastapi_thread: main_window_shown");
}

Status start_startup_supervisor(SupervisorInputs inputs) {
    try {
        // The thread owns its own copy of the inputs, and the shared_ptrs keep both windows and
        // the slot alive while it runs. std::thread reports a failure to start by throwing
        // std::system_error, which the catch below turns into an error.
        std::thread(run_startup_supervisor, std::move(inputs)).detach();
    } catch (const std::exception& e) {
        return make_error(e.what());
    }
    return {};
}

}  // namespace ostrane::backend
