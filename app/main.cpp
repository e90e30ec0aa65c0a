#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "app/Program.h"

// The program takes no arguments; --help and --version answer on the terminal without a window.
int main(int argc, char** argv) {
  if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
    std::printf("vx %s\n", VX_VERSION);
    return 0;
  }
  if (argc == 2 && std::strcmp(argv[1], "--help") == 0) {
    std::printf(
        "Usage: vx\n"
        "The typing tutor; it takes no arguments and opens its window.\n"
        "\n"
        "Settings: $XDG_CONFIG_HOME/Velmora/VX2.ini (~/.config/Velmora/VX2.ini); a local\n"
        "database: $XDG_DATA_HOME/vx/data (~/.local/share/vx/data), the error log:\n"
        "$XDG_STATE_HOME/vx/vx.log (~/.local/state/vx/vx.log); an installed vx never\n"
        "writes its installation. Run where it was built (build/dist/), vx keeps both in\n"
        "its own folder while it can write it.\n"
        "\n"
        "Options:\n"
        "  --help     this text\n"
        "  --version  the program's version\n"
        "\n"
        "Exit status:\n"
        "  0  the user closed the program\n"
        "  1  it could not start (no database folder, a screen too narrow), it was left\n"
        "     without a logon, or an error ended it\n"
        "  2  wrong arguments\n");
    return 0;
  }
  if (argc > 1) {
    std::fprintf(stderr, "vx: unknown argument %s (vx --help tells what it takes)\n", argv[1]);
    return 2;
  }
  // Without a display the window system's library would abort with a page of advice about
  // platform plugins; the user needs one line. A platform chosen by hand (offscreen) needs none.
  auto Set = [](const char* Name) { return std::getenv(Name) && *std::getenv(Name); };
  if (!Set("DISPLAY") && !Set("WAYLAND_DISPLAY") && !Set("QT_QPA_PLATFORM")) {
    std::fprintf(stderr,
                 "vx: no graphical session (neither DISPLAY nor WAYLAND_DISPLAY is set); vx opens a window "
                 "and needs one\n");
    return 1;
  }
  return VxProgramMain();
}
