#pragma once
// JSON from outside (manifests, settings, page requests) is read strictly:
// a repeated key or a byte-order mark rejects the whole document, which the
// default reader would accept silently.
#include <string_view>

#include <nlohmann/json.hpp>

#include "shell/result.hpp"

namespace ostrane {

using Json = nlohmann::ordered_json;

// Parses one JSON document; only white space may follow it. The error text is
// the reader's own description, which names the position of the fault.
Result<Json> parse_json_strict(std::string_view text);

}  // namespace ostrane
