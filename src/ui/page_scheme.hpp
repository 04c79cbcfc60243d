#pragma once
// The embedded pages served from memory under their own scheme, on WebKitGTK
// directly (no toolkit), so the benchmark's reference program serves them the
// same way.
#include <string_view>

namespace ostrane::ui::webkit {

// Registers the embedded-page scheme once for the whole process. Pages are
// served with the content security policy as a response header.
void register_page_scheme(std::string_view content_security_policy);

}  // namespace ostrane::ui::webkit
