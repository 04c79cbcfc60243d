#pragma once
// A named request from a page, and its single answer.
#include <functional>
#include <string>

#include "shell/json.hpp"
#include "shell/result.hpp"

namespace ostrane {

struct CommandRequest {
    std::string name;
    Json args = Json::object();
    std::string window_label;  // the calling window
};

// A JSON value, or the error text that the page receives.
using CommandAnswer = Result<Json>;

using CommandHandler = std::function<CommandAnswer(const CommandRequest&)>;

}  // namespace ostrane
