#pragma once
// The backend's two file names, derived from the edition's backend name. Every
// place that looks for the backend on disk takes its names from here.
#include <string>
#include <string_view>

namespace ostrane::backend {

// "{name}-{target triple}", with ".exe" on Windows.
std::string target_qualified_name(std::string_view backend_name);
// "{name}", with ".exe" on Windows.
std::string plain_name(std::string_view backend_name);

}  // namespace ostrane::backend
