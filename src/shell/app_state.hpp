#pragma once
// State shared for the whole run: the backend-process slot and the security
// token. Registered once by window setup, before the supervisor thread exists;
// read by the command bridge and the window-event handler.
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "platform/process.hpp"

namespace ostrane {

struct BackendSlot {
    std::mutex mutex;
    std::optional<platform::ChildProcess> child;
};

struct AppState {
    std::shared_ptr<BackendSlot> backend_slot;   // null until registered
    std::optional<std::string> security_token;   // never logged or stored
};

}  // namespace ostrane
