#pragma once
// Starting a fresh copy of the running shell.
#include "shell/result.hpp"

namespace ostrane::platform {

// Starts the running executable again with the same command-line arguments and
// the current environment, detached from this process (its own session, none of
// this process's handles beyond the standard streams), and does not wait for it.
// The error is the system's description of why it could not be started.
Status start_copy_of_self();

}  // namespace ostrane::platform
