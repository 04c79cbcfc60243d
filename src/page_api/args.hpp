#pragma once
// Taking an API call's named arguments, with the bridge's error texts.
#include <optional>
#include <string>
#include <string_view>

#include "shell/json.hpp"
#include "shell/result.hpp"

namespace ostrane::page_api {

class Args {
public:
    Args(std::string_view operation, const Json& args) : operation_(operation), args_(args) {}

    Result<std::string> string(std::string_view key) const;
    Result<std::string> string_or(std::string_view key, std::string fallback) const;
    Result<bool> flag_or(std::string_view key, bool fallback) const;
    Result<int> size_or(std::string_view key, int fallback, int low, int high) const;
    // Present and of any type.
    Result<Json> value(std::string_view key) const;
    const Json* find(std::string_view key) const;

    // "invalid args `{key}` for command `{operation}`: {description}"
    std::string invalid(std::string_view key, std::string_view description) const;
    std::string_view operation() const { return operation_; }

private:
    std::string_view operation_;
    const Json& args_;
};

}  // namespace ostrane::page_api
