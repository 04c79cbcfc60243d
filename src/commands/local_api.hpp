#pragma once
// The access-control commands: each one request to the backend's local API on
// the loopback interface, with the security token in a header.
#include <chrono>
#include <cstddef>
#include <string>
#include <string_view>

#include "backend/contract.hpp"
#include "shell/command.hpp"
#include "shell/result.hpp"

namespace ostrane::commands {

// Where the local API is and how long a call may wait. The defaults are the
// backend contract's; tests point it at their own server.
struct LocalApiConfig {
    std::string host = "127.0.0.1";
    int port = backend::contract::kPort;
    // The pending list is polled by the page: it gives up quickly.
    std::chrono::milliseconds pending_connect{2000};
    std::chrono::milliseconds pending_read{3000};
    std::chrono::milliseconds pending_write{2000};
    // The other calls follow a user's action; each read and write of the
    // connection is still bounded so that the event loop never hangs for good.
    std::chrono::milliseconds connect{30000};
    std::chrono::milliseconds read{30000};
    std::chrono::milliseconds write{30000};
};

inline constexpr std::size_t kMaxResponseBytes = 10 * 1024 * 1024;

CommandAnswer get_pending_authorizations(const LocalApiConfig& config, std::string_view token);
CommandAnswer resolve_authorization(const LocalApiConfig& config, std::string_view token, std::string_view client_id,
                                    bool authorized, bool remember);
CommandAnswer get_api_access_config(const LocalApiConfig& config, std::string_view token);
CommandAnswer set_api_access_mode(const LocalApiConfig& config, std::string_view token, std::string_view mode);
CommandAnswer revoke_api_client(const LocalApiConfig& config, std::string_view token, std::string_view client_id);

// Every byte outside A-Z a-z 0-9 - . _ ~ as %XX (upper-case hex), so that the id
// can neither add segments nor start a query or fragment. "", "." and ".." are
// refused: they would name the collection or its parent instead.
Result<std::string> encode_path_segment(std::string_view segment);

// UTF-8 with every ill-formed sequence replaced by U+FFFD (one per maximal
// ill-formed subpart).
std::string decode_utf8_lossy(std::string_view bytes);

}  // namespace ostrane::commands
