// Writes the demo web interface's menu handlers, generated from the action
// table, to the path given.
#include <iostream>

#include "menu/page_handlers.hpp"
#include "platform/files.hpp"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::cerr << "usage: write_menu_handlers_js <output.js>\n";
        return 2;
    }
    const auto written = ostrane::platform::write_file_atomic(argv[1], ostrane::menu::menu_handlers_js());
    if (!written) {
        std::cerr << "write_menu_handlers_js: " << written.error() << "\n";
        return 1;
    }
    return 0;
}
