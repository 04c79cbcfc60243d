/*
 * Parses one JSON document through the library's SAX interface, with a builder that assembles the
 * value itself and stops at the first key its object already holds. parse_json_strict refuses a
 * leading byte-order mark, then runs the parser in strict mode, where anything but white space
 * after the document fails. The builder keeps a stack of the containers still open and the last
 * key read; each value is placed into the innermost container. The error text comes from the
 * builder or, failing that, a generic message.
 */
#include "shell/json.hpp"

#include <string>
#include <vector>

namespace ostrane {
namespace {

// Builds the document like the library's own DOM builder, but refuses a key
// that its object already holds.
class StrictBuilder : public nlohmann::json_sax<Json> {
public:
    explicit StrictBuilder(Json& root) : root_(root) {}

    bool null() override { return put(nullptr); }
    bool boolean(bool v) override { return put(v); }
    bool number_integer(number_integer_t v) override { return put(v); }
    bool number_unsigned(number_unsigned_t v) override { return put(v); }
    bool number_float(number_float_t v, const string_t&) override { return put(v); }
    bool string(string_t& v) override { return put(std::move(v)); }
    bool binary(binary_t& v) override { return put(Json::binary(std::move(v))); }

    bool start_object(std::size_t) override {
        Json* obj = place(Json::object());
        stack_.push_back(obj);
        return true;
    }
    // Checked against the object built so far: in {"a":1,"a":2} the second "a" stops the parse.
    bool key(string_t& k) override {
        Json& obj = *stack_.back();
        if (obj.contains(k)) {
            error_ = "duplicate key \"" + k + "\"";
            return false;
        }
        // Held until the next value arrives; place() files that value under it.
        pending_key_ = std::move(k);
        return true;
    }
    bool end_object() override {
        stack_.pop_back();
        return true;
    }
    bool start_array(std::size_t) override {
        Json* arr = place(Json::array());
        stack_.push_back(arr);
        return true;
    }
    bool end_array() override {
        stack_.pop_back();
        return true;
    }
    // Keeps the library's description, which names the line and column of the fault.
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& ex) override {
        error_ = ex.what();
        return false;
    }

    const std::string& error() const { return error_; }

private:
    template <typename V>
    bool put(V&& v) {
        place(Json(std::forward<V>(v)));
        return true;
    }

    // Becomes the root when no container is open, is appended inside an array, and otherwise goes
    // under the pending key.
    Json* place(Json v) {
        if (stack_.empty()) {
            root_ = std::move(v);
            return &root_;
        }
        Json& parent = *stack_.back();
        if (parent.is_array()) {
            parent.push_back(std::move(v));
            return &parent.back();
        }
        Json& slot = parent[pending_key_];
        slot = std::move(v);
        return &slot;
    }

    Json& root_;
    // Pointers stay valid because only the top container grows; the containers below it are not
    // touched while it is open.
    std::vector<Json*> stack_;
    std::string pending_key_;
    std::string error_;
};

}  // namespace

Result<Json> parse_json_strict(std::string_view text) {
    // Rejected before parsing so the message can name the cause.
    if (text.size() >= 3 && text.substr(0, 3) == "\xEF\xBB\xBF") {
        return make_error("syntax error at line 1, column 1: byte-order mark is not allowed");
    }
    Json root;
    StrictBuilder builder(root);
    // The true argument is strict mode: trailing content fails the parse.
    const bool ok = Json::sax_parse(text, &builder, nlohmann::detail::input_format_t::json, true);
    if (!ok) {
        return make_error(builder.error().empty() ? std::string("invalid JSON") : builder.error());
    }
    return root;
}

}  // namespace ostrane
