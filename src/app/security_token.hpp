#pragma once
// The run's security token: the secret shared with the backend. It is never
// written to a log or a file.
#include <string>

#include "shell/result.hpp"

namespace ostrane {

// 43 characters drawn uniformly from the URL-safe alphabet (258 random bits),
// so the token goes into URLs, headers and environment variables unescaped.
// Fails only when the system's secure random source fails.
Result<std::string> generate_security_token();

}  // namespace ostrane
