/*
 * Reads the named arguments of one page API call from a JSON value. Args borrows both the
 * operation name and the JSON, so both must outlive it. Each getter returns either the value or an
 * error text that names the key and the operation. The optional getters treat a missing key and a
 * JSON null alike and return the fallback.
 */
#include "page_api/args.hpp"

#include "commands/messages.hpp"

namespace ostrane::page_api {

const Json* Args::find(std::string_view key) const {
    // When the arguments are not a JSON object, every key counts as missing: required getters fail
    // and optional ones return their fallbacks.
    if (!args_.is_object()) return nullptr;
    const auto it = args_.find(std::string(key));
    return it == args_.end() ? nullptr : &*it;
}

std::string Args::invalid(std::string_view key, std::string_view description) const {
    return commands::text::invalid_args(key, operation_, description);
}

Result<Json> Args::value(std::string_view key) const {
    const Json* v = find(key);
    if (v == nullptr) return make_error(invalid(key, commands::text::missing_key(operation_, key)));
    return *v;
}

Result<std::string> Args::string(std::string_view key) const {
    const Json* v = find(key);
    if (v == nullptr) return make_error(invalid(key, commands::text::missing_key(operation_, key)));
    // A key that is present but null passes the check above, and string_or then turns it into "",
    // so {"path": null} yields an empty string rather than an error.
    return string_or(key, {});
}

// The JSON reader's own description of a type mismatch, as for the commands.
Result<std::string> Args::string_or(std::string_view key, std::string fallback) const {
    const Json* v = find(key);
    if (v == nullptr || v->is_null()) return fallback;
    try {
        return v->get<std::string>();
    } catch (const Json::exception& e) {
        return make_error(invalid(key, e.what()));
    }
}

Result<bool> Args::flag_or(std::string_view key, bool fallback) const {
    const Json* v = find(key);
    if (v == nullptr || v->is_null()) return fallback;
    try {
        return v->get<bool>();
    } catch (const Json::exception& e) {
        return make_error(invalid(key, e.what()));
    }
}

Result<int> Args::size_or(std::string_view key, int fallback, int low, int high) const {
    const Json* v = find(key);
    if (v == nullptr || v->is_null()) return fallback;
    // Only JSON integers are accepted, so 12.5 or "12" is refused. The bounds are inclusive:
    // size_or("width", 800, 100, 10000) accepts 100 and rejects 99.
    if (!v->is_number_integer() || v->get<long long>() < low || v->get<long long>() > high)
        return make_error(invalid(key, "expected a whole number from " + std::to_string(low) + " to " +
                                           std::to_string(high)));
    return static_cast<int>(v->get<long long>());
}

}  // namespace ostrane::page_api
