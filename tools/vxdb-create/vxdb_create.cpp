// vxdb-create [--force] [--group ID [--group-name NAME]] DIR: creates the application's database in DIR.
#include <getopt.h>

#include <cstdio>
#include <exception>
#include <string>

#include "platform/core/cp1250.h"
#include "platform/core/sysutils.h"
#include "tools/vxdb-create/vxdb_schema.h"

namespace {
// Printed to stdout for --help and to stderr for a wrong command line. The exit statuses it lists
// are the values main returns: 0, 1 from the caught exceptions, and 2 from Usage and the group id
// check.
const char kUsage[] =
    "Usage: vxdb-create [--force] [--group ID [--group-name NAME]] [--] DIR\n"
    "Creates the tables of the typing tutor's database in DIR; DIR is made when\n"
    "missing, but the folder it is made in must exist.\n"
    "\n"
    "Options:\n"
    "  --force            replace the tables when DIR already holds them (their rows\n"
    "                     are lost); refused while vx or another program uses DIR\n"
    "  --group ID         a classroom's shared database working with group ID, 1 to\n"
    "                     2147483647 (the group's row and the config rows id_group\n"
    "                     and group are made)\n"
    "  --group-name NAME  the group's name (default \"Grupa ID\"), at most 40\n"
    "                     characters (--group=ID and --group-name=NAME are the same)\n"
    "  --help, -h         this text\n"
    "  --version          the program's version\n"
    "\n"
    "Exit status:\n"
    "  0  the database was created\n"
    "  1  it was not (DIR holds tables and --force was not given, another program\n"
    "     uses DIR, the folder it is to be made in does not exist, a file cannot be\n"
    "     written)\n"
    "  2  the command line is wrong\n";

// Returns 2 so that each wrong command line can end main with a single `return Usage();`.
int Usage() {
  std::fputs(kUsage, stderr);
  return 2;
}
}  // namespace

int main(int argc, char** argv) {
  TVXDatabaseOptions Options;
  // The values start at 1 and stay below 'h' and '?', so getopt_long's return can be switched on
  // without any two cases meeting.
  enum { kForce = 1, kGroup, kGroupName, kVersion };
  static const option Long[] = {{"force", no_argument, nullptr, kForce},
                                {"group", required_argument, nullptr, kGroup},
                                {"group-name", required_argument, nullptr, kGroupName},
                                {"help", no_argument, nullptr, 'h'},
                                {"version", no_argument, nullptr, kVersion},
                                {nullptr, 0, nullptr, 0}};
  // Only -h is a short option. An unknown option, or --group without its argument, makes
  // getopt_long return '?', which falls to the default case and exits with status 2.
  for (int C; (C = getopt_long(argc, argv, "h", Long, nullptr)) != -1;) {
    switch (C) {
      case 'h':
        std::fputs(kUsage, stdout);
        return 0;
      case kVersion:
        std::printf("vxdb-create %s\n", VX_VERSION);
        return 0;
      case kForce:
        Options.Overwrite = true;
        break;
      case kGroup:
        Options.SharedGroup = optarg;
        // Only digits are checked here. Length and range are checked by CreateVXDatabase, so "0"
        // or "99999999999" passes here and fails later with status 1 instead of 2.
        if (Options.SharedGroup.empty() ||
            Options.SharedGroup.find_first_not_of("0123456789") != std::string::npos) {
          std::fprintf(stderr, "vxdb-create: the group id must be a number\n");
          return 2;
        }
        break;
      case kGroupName:
        // The command line is the system's UTF-8; the database holds CP1250.
        Options.GroupName = Utf8ToCp1250(optarg);
        // An empty argument gives an empty name, which is refused as a usage error.
        if (Options.GroupName.empty()) return Usage();
        break;
      default:
        return Usage();
    }
  }
  // Exactly one operand, DIR, must be left once the options (and any "--") have been read.
  if (argc - optind != 1) return Usage();
  const std::string Dir = argv[optind];
  // A name without --group is refused, because only the group's row stores it.
  if (Dir.empty() || (!Options.GroupName.empty() && Options.SharedGroup.empty())) return Usage();
  // Notes go to stderr with the same prefix as errors, so nothing but --help and --version writes
  // to stdout.
  Options.Note = [](const std::string& Line) { std::fprintf(stderr, "vxdb-create: %s\n", Line.c_str()); };
  try {
    CreateVXDatabase(Dir, Options);
  } catch (const Exception& E) {
    std::fprintf(stderr, "vxdb-create: %s\n", E.Message().c_str());
    return 1;
  } catch (const std::exception& E) {
    std::fprintf(stderr, "vxdb-create: %s\n", E.what());
    return 1;
  }
  return 0;
}
