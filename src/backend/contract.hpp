#pragma once
// What the shell and the backend agree on. The shell and the demo backend both
// read these, so the two cannot drift apart.
#include <string_view>

namespace ostrane::backend::contract {

inline constexpr int kPort = 8001;

// Health and shutdown go to the host name; the local API to the numeric address.
inline constexpr std::string_view kBaseUrl = "http://localhost:8001";
inline constexpr std::string_view kHealthUrl = "http://localhost:8001/health";
inline constexpr std::string_view kHealthPath = "/health";
inline constexpr std::string_view kShutdownUrl = "http://localhost:8001/api/shutdown";
inline constexpr std::string_view kShutdownPath = "/api/shutdown";
inline constexpr std::string_view kShutdownSourceHeader = "X-Ostrane-Source";
inline constexpr std::string_view kShutdownSourceValue = "vireo-close";

inline constexpr std::string_view kLocalApiBase = "http://127.0.0.1:8001";
inline constexpr std::string_view kTokenHeader = "X-Ostrane-Token";
inline constexpr std::string_view kPendingAuthorizationsPath = "/api/local/pending-authorizations";
inline constexpr std::string_view kAuthorizeClientPath = "/api/local/authorize-client";
inline constexpr std::string_view kApiAccessConfigPath = "/api/local/api-access-config";
// Followed by the client id, percent-encoded as one path segment.
inline constexpr std::string_view kAuthorizedClientPathPrefix = "/api/local/authorized-client/";

// The environment given to the backend, in the order in which it is set.
inline constexpr std::string_view kEnvSecurityToken = "OSTRANE_SECURITY_TOKEN";
inline constexpr std::string_view kEnvNetworkMode = "OSTRANE_NETWORK_MODE";
inline constexpr std::string_view kEnvEdition = "OSTRANE_EDITION";

// The sweep at shutdown looks for these, whatever the edition's backend name.
inline constexpr std::string_view kSweptBackendName = "ostrane_backend";

}  // namespace ostrane::backend::contract
