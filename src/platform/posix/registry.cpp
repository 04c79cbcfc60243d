// The current user's registry, kept as one small JSON file per key:
//   {config}/ostrane/registry/{key}.json
//   { "Language": { "type": "REG_SZ", "data": "fr" }, ... }
// Key paths are case-insensitive as on Windows: the file name is the lower-cased
// key path with every byte outside [a-z0-9_-] percent-encoded, so no key name can
// reach outside the folder.
#include "platform/registry.hpp"

#include <cctype>
#include <system_error>

#include <nlohmann/json.hpp>

#include "platform/files.hpp"
#include "platform/folders.hpp"

namespace ostrane::platform {

using nlohmann::ordered_json;

// Holds the backing file path and the key's values as an insertion-ordered JSON object, so a
// rewrite keeps the values in the order they were first stored.
struct RegistryKey::Impl {
    std::filesystem::path file;
    ordered_json values = ordered_json::object();
};

namespace {

// Limit on the encoded name before ".json" is added; 250 plus 5 stays within the usual 255-byte
// file-name limit.
constexpr std::size_t kMaxFileName = 250;

// Maps each type to the text stored in an entry's "type" field.
const std::pair<RegistryType, const char*> kTypeNames[] = {
    {RegistryType::String, "REG_SZ"},
    {RegistryType::ExpandString, "REG_EXPAND_SZ"},
    {RegistryType::MultiString, "REG_MULTI_SZ"},
    {RegistryType::Dword, "REG_DWORD"},
    {RegistryType::Binary, "REG_BINARY"},
};

const char* type_name(RegistryType type) {
    for (const auto& [t, name] : kTypeNames)
        if (t == type) return name;
    // A type that is not in the table is written as REG_BINARY.
    return "REG_BINARY";
}

std::optional<RegistryType> type_from_name(const std::string& name) {
    for (const auto& [t, text] : kTypeNames)
        if (name == text) return t;
    // An unknown type text gives no type, and get_string then treats the value as absent.
    return std::nullopt;
}

// Example: the key Software\Ostrane becomes software%5Costrane.json. Each encoded byte takes three
// characters, so 84 such bytes (252 characters) already exceed the limit.
Result<std::filesystem::path> key_file(std::string_view key_path) {
    auto config = user_config_home();
    if (!config) return make_error("no per-user configuration folder");
    if (key_path.empty()) return make_error("empty key name");
    static const char* hex = "0123456789ABCDEF";
    std::string name;
    for (char ch : key_path) {
        // In the default C locale, bytes of multi-byte UTF-8 characters count as neither letters
        // nor digits, so they are percent-encoded.
        const auto c = static_cast<unsigned char>(std::tolower(static_cast<unsigned char>(ch)));
        if (std::isalnum(c) || c == '_' || c == '-') {
            name.push_back(static_cast<char>(c));
        } else {
            name.push_back('%');
            name.push_back(hex[c >> 4]);
            name.push_back(hex[c & 15]);
        }
    }
    if (name.size() > kMaxFileName) return make_error("key name too long");
    return *config / "ostrane" / "registry" / (name + ".json");
}

// Compares ASCII letters without regard to case, so value names match the same way key paths do.
bool same_name(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

// Linear search that returns the first stored name matching without regard to case. The pointer
// stays valid only until values is changed.
ordered_json* find_value(ordered_json& values, std::string_view name) {
    for (auto& [key, value] : values.items())
        if (same_name(key, name)) return &value;
    return nullptr;
}

// With create false, a file that cannot be read is an error. With create true, any failed read
// leads to creating the folders and writing an empty object to the file.
Result<RegistryKey> load(std::string_view key_path, bool create) {
    auto file = key_file(key_path);
    if (!file) return Error{file.error()};
    auto impl = std::make_unique<RegistryKey::Impl>();
    impl->file = *file;
    auto text = read_file(*file);
    if (text) {
        // Parsing with exceptions off returns a discarded value for bad JSON, which is not an
        // object, so a corrupt file loads as an empty key and is overwritten on the next set.
        auto parsed = ordered_json::parse(*text, nullptr, false);
        if (parsed.is_object()) impl->values = std::move(parsed);
    } else if (!create) {
        return make_error(text.error());
    } else {
        std::error_code ec;
        std::filesystem::create_directories(file->parent_path(), ec);
        if (ec) return make_error(ec.message());
        if (auto written = write_file_atomic(*file, impl->values.dump(2)); !written)
            return make_error(written.error());
    }
    return RegistryKey(std::move(impl));
}

}  // namespace

RegistryKey::RegistryKey(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
RegistryKey::RegistryKey(RegistryKey&&) noexcept = default;
RegistryKey& RegistryKey::operator=(RegistryKey&&) noexcept = default;
RegistryKey::~RegistryKey() = default;

Result<RegistryKey> RegistryKey::open(std::string_view key_path) { return load(key_path, false); }

Result<RegistryKey> RegistryKey::create(std::string_view key_path) { return load(key_path, true); }

// A value whose type or data is missing, is not a string, or has an unknown type reads as absent;
// so do Dword and Binary values.
std::optional<std::string> RegistryKey::get_string(std::string_view name) const {
    const ordered_json* value = find_value(impl_->values, name);
    if (value == nullptr || !value->is_object()) return std::nullopt;
    const auto type_it = value->find("type");
    const auto data_it = value->find("data");
    if (type_it == value->end() || data_it == value->end() || !type_it->is_string() || !data_it->is_string())
        return std::nullopt;
    const auto type = type_from_name(type_it->get<std::string>());
    if (!type) return std::nullopt;
    std::string data = data_it->get<std::string>();
    switch (*type) {
        case RegistryType::String:
        case RegistryType::ExpandString:
            break;
        case RegistryType::MultiString:
            while (!data.empty() && data.back() == '\0') data.pop_back();
            for (char& c : data)
                if (c == '\0') c = '\n';
            return data;
        default:
            return std::nullopt;
    }
    while (!data.empty() && data.back() == '\0') data.pop_back();
    return data;
}

// Replaces an entry whose name matches without regard to case, keeping that entry's stored
// spelling and position; a new name is added at the end. The whole key is then rewritten
// atomically.
Status RegistryKey::set_raw(std::string_view name, RegistryType type, std::string_view data) {
    ordered_json entry = {{"type", type_name(type)}, {"data", std::string(data)}};
    if (ordered_json* existing = find_value(impl_->values, name)) {
        *existing = std::move(entry);
    } else {
        impl_->values[std::string(name)] = std::move(entry);
    }
    std::string text;
    // dump throws when a string is not valid UTF-8, and that exception is turned into an error
    // here.
    try {
        text = impl_->values.dump(2);
    } catch (const ordered_json::exception& e) {
        return make_error(e.what());
    }
    return write_file_atomic(impl_->file, text);
}

Status RegistryKey::set_string(std::string_view name, std::string_view data) {
    return set_raw(name, RegistryType::String, data);
}

}  // namespace ostrane::platform
