#pragma once
// Brings the backend up on a thread of its own and hands the user over from the
// splash window to the backend's web interface. Progress and failures reach the
// splash page as events; every step is traced in the boot trace.
#include <chrono>
#include <filesystem>
#include <memory>
#include <string>

#include "backend/contract.hpp"
#include "shell/app_state.hpp"
#include "shell/result.hpp"
#include "shell/window.hpp"

namespace ostrane::backend {

// The timing of a start. The defaults are the shipped behaviour; tests shorten them.
struct SupervisorTimings {
    int health_attempts = 40;
    int still_waiting_every = 4;  // trace every attempt whose number is a multiple of this
    std::chrono::milliseconds health_pause{500};  // after each failed attempt, the last one too
    std::chrono::milliseconds handover_pause{800};
    std::chrono::milliseconds integrity_failure_pause{15000};
    std::string health_url{contract::kHealthUrl};
    // Limits of one health request, so that a backend that accepts but never
    // answers costs one attempt, not the whole start.
    std::chrono::milliseconds health_connect_timeout{1000};
    std::chrono::milliseconds health_read_timeout{2000};
};

struct SupervisorInputs {
    std::shared_ptr<Window> splash;
    std::shared_ptr<Window> main;
    std::string language;
    std::string security_token;
    std::string network_mode;
    std::shared_ptr<BackendSlot> slot;
    // Where and what to start; make_supervisor_inputs fills them for this installation.
    std::filesystem::path app_dir;
    std::string backend_name;
    std::string edition_id;
    SupervisorTimings timings;
};

inline constexpr std::string_view kStatusInitialising = "Initialisation d'Ostrane...";
inline constexpr std::string_view kStatusStarting = "Démarrage du serveur...";
inline constexpr std::string_view kStatusReady = "Serveur prêt !";
inline constexpr std::string_view kStatusLoadingInterface = "Chargement de l'interface...";
inline constexpr std::string_view kErrorTimeout = "Le serveur n'a pas pu démarrer dans le temps imparti";
inline constexpr std::string_view kHandoverScript = "window.location.replace('http://localhost:8001')";

// Inputs for this installation: the shell's own folder and edition profile.
SupervisorInputs make_supervisor_inputs(std::shared_ptr<Window> splash, std::shared_ptr<Window> main,
                                        std::string language, std::string security_token,
                                        std::string network_mode, std::shared_ptr<BackendSlot> slot);

// Runs the whole start on the calling thread and returns when it is over.
void run_startup_supervisor(SupervisorInputs inputs);

// Polls the health endpoint, telling the splash page each attempt. The error is
// the text shown to the user.
Status wait_for_server(Window& splash, const SupervisorTimings& timings);

// Starts run_startup_supervisor on a detached thread. Fails only when the thread
// cannot be created.
Status start_startup_supervisor(SupervisorInputs inputs);

}  // namespace ostrane::backend
