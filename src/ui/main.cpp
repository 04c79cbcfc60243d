/*
 * Runs the desktop shell on a wx shell built from the command-line arguments.
 */
#include "app/desktop_shell.hpp"
#include "ui/wx_shell.hpp"

int main(int argc, char** argv) {
    ostrane::ui::WxShell shell(argc, argv);
    return ostrane::run_desktop_shell(shell);
}
