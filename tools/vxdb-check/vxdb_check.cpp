// vxdb-check [--repair] DIR [TABLE...]: checks the tables of the database in DIR (all of them when
// none is named); --repair makes damaged indexes anew from the records. Exit status 0 when every
// table is clean (or was mended), 1 when damage remains, 2 on a usage error.
#include <iostream>
#include <string>
#include <vector>

#include "tools/vxdb-check/db_check.h"

namespace {
const char kUsage[] =
    "usage: vxdb-check [--repair] DIR [TABLE...]\n"
    "  checks every table of the database in DIR (or the tables named): the files' structure,\n"
    "  every index tree and free chain, each index against the records;\n"
    "  --repair makes damaged indexes anew from the records\n"
    "  --help   this text;  --version  the program's version\n"
    "exit status: 0 every table is sound (or was mended); 1 damage remains, or DIR is not a\n"
    "  database folder; 2 the command line is wrong\n";
}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> Args(argv + 1, argv + argc);
  for (const std::string& A : Args) {
    if (A == "--help") {
      std::cout << kUsage;
      return 0;
    }
    if (A == "--version") {
      std::cout << "vxdb-check " << VX_VERSION << '\n';
      return 0;
    }
  }
  TCheckOptions Options;
  if (!ParseCheckArguments(Args, Options)) {
    std::cerr << kUsage;
    return 2;
  }
  return RunCheck(Options, std::cout);
}
