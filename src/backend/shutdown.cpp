/*
 * Stops the backend child the shell owns and then ends the process. A close request on the main
 * window leads to shutdown_and_exit, which runs run_shutdown_sequence. That sequence takes the
 * child out of the shared slot under the slot's mutex, asks it to stop over HTTP, pauses briefly,
 * terminates it and waits for it. A sweep then kills remaining backend processes by process tree
 * and by image name. Output is flushed and the process ends through _Exit.
 */
#include "backend/shutdown.hpp"

#include <httplib.h>

#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "backend/contract.hpp"
#include "backend/names.hpp"
#include "platform/process.hpp"
#include "shell/log.hpp"

namespace ostrane::backend {

namespace {

constexpr std::chrono::milliseconds kAfterShutdownRequest{500};
constexpr std::chrono::seconds kShutdownRequestLimit{2};

// At most two seconds for the whole request, however the backend behaves: the
// client's own limits apply to each step, so a watchdog cuts the rest short.
void request_shutdown() {
    httplib::Client client{std::string(contract::kBaseUrl)};
    client.set_connection_timeout(kShutdownRequestLimit.count(), 0);
    client.set_read_timeout(kShutdownRequestLimit.count(), 0);
    client.set_write_timeout(kShutdownRequestLimit.count(), 0);
    const httplib::Headers headers{
        {std::string(contract::kShutdownSourceHeader), std::string(contract::kShutdownSourceValue)}};
    // The watchdog reads done under this mutex, and done is set under the same lock before
    // notify_one, so the wake-up cannot be lost even if the watchdog has not started waiting yet.
    std::mutex mutex;
    std::condition_variable finished;
    bool done = false;
    std::thread watchdog([&] {
        std::unique_lock lock(mutex);
        // wait_for returns false only when done is still false after two seconds; stopping the
        // client then makes the pending Post return early.
        if (!finished.wait_for(lock, kShutdownRequestLimit, [&] { return done; })) client.stop();
    });
    (void)client.Post(std::string(contract::kShutdownPath), headers);
    {
        std::lock_guard lock(mutex);
        done = true;
    }
    finished.notify_one();
    watchdog.join();
}

void sweep(std::uint32_t pid) {
    platform::kill_process_tree(pid);
    platform::kill_by_image_name(target_qualified_name(contract::kSweptBackendName));
    platform::kill_by_image_name(plain_name(contract::kSweptBackendName));
    platform::kill_python_uvicorn();
}

}  // namespace

unsigned long long filetime_now() {
    constexpr unsigned long long kEpochDifference = 116444736000000000ULL;  // 1601 to 1970
    const auto since_1970 = std::chrono::system_clock::now().time_since_epoch();
    // Ticks of 100 ns, so one second since 1970 adds 10,000,000 to the result.
    const auto ticks = std::chrono::duration_cast<std::chrono::duration<long long, std::ratio<1, 10000000>>>(since_1970);
    return kEpochDifference + static_cast<unsigned long long>(ticks.count());
}

void run_shutdown_sequence(AppState& state) {
    log::out("[App] Fermeture demandée - arrêt du backend...");
    // Declared outside the if so the slot's mutex stays held until the function returns; the
    // supervisor thread cannot store a child in the slot while this sequence runs.
    std::unique_lock<std::mutex> lock;
    std::optional<platform::ChildProcess> child;
    if (state.backend_slot) {
        lock = std::unique_lock(state.backend_slot->mutex);
        child = std::move(state.backend_slot->child);
        // Moving out of an optional leaves it engaged with a moved-from value, so the slot is
        // reset explicitly to read as empty.
        state.backend_slot->child.reset();
    }
    if (!child || !child->valid()) return;

    // Read before terminate so the sweep can still name the process tree once the child has
    // exited.
    const std::uint32_t pid = child->id();
    request_shutdown();
    std::this_thread::sleep_for(kAfterShutdownRequest);
    (void)child->terminate();
    (void)child->wait();
    sweep(pid);
    log::out("[App] Backend arrêté");
    child->release();
}

void shutdown_and_exit(AppState& state) {
    run_shutdown_sequence(state);
    std::cout.flush();
    std::cerr.flush();
    // _Exit does not flush stdio buffers, so every output stream is flushed here first.
    std::fflush(nullptr);
    // No static destructors: the supervisor thread may still be running (a close
    // during the health wait) and would meet destroyed process-wide values.
    std::_Exit(0);
}

void handle_window_event(AppState& state, std::string_view label, const WindowEvent& event) {
    // Only the main window's events are handled; any other label is ignored.
    if (label != "main") return;
    switch (event.kind) {
        case WindowEventKind::CloseRequested:
            log::err("[Diagnostic] CloseRequested recu a " + std::to_string(filetime_now()));
            // Never returns, so control does not continue into the Destroyed case below.
            shutdown_and_exit(state);
        case WindowEventKind::Destroyed:
            log::err("[Diagnostic] Destroyed recu a " + std::to_string(filetime_now()));
            return;
        case WindowEventKind::Focused:
            log::err(std::string("[Diagnostic] Focused=") + (event.focused ? "true" : "false") + " a " +
                     std::to_string(filetime_now()));
            return;
        case WindowEventKind::Other:
            return;
    }
}

}  // namespace ostrane::backend
