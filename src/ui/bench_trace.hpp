#pragma once
// Timestamps for the startup benchmark, written only when OSTRANE_BENCH_TRACE
// names a file: one line "{what} {window label} {monotonic ns}" per moment
// (a page's DOMContentLoaded reaching native code, a window shown, a bridge
// message received, a close request). Off, it costs one check of a flag.
#include <string>
#include <string_view>

typedef struct _WebKitUserContentManager WebKitUserContentManager;

namespace ostrane::ui::bench_trace {

bool enabled();
void note(std::string_view what, std::string_view label);

// Notes "dom_ready {label}" when the top frame's page reaches DOMContentLoaded,
// through a message handler of its own; the benchmark's reference program
// installs the same probe.
void install_dom_ready_probe(WebKitUserContentManager* manager, const std::string& label);

}  // namespace ostrane::ui::bench_trace
