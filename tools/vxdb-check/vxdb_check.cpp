// vxdb-check [--repair] DIR [TABLE...]: checks the tables of the database in DIR (all of them when
// none is named); --repair makes damaged tables anew from the records they still hold. The exit
// statuses are the usage's.
#include <iostream>
#include <string>
#include <vector>

#include "tools/vxdb-check/db_check.h"

namespace {
const char kUsage[] =
    "usage: vxdb-check [--repair] DIR [TABLE...]\n"
    "  checks every table of the database in DIR (or the tables named): each record of the data\n"
    "  file and each BLOB value's chain of blocks, the files' structure, every index tree and free\n"
    "  chain, each index against the records. A database in use is checked as it stands between\n"
    "  two commits; a table that another program has to itself is not checked.\n"
    "  --repair  makes each damaged table anew from every record it can still read (damaged\n"
    "            indexes anew from the records) and keeps the damaged files beside it as\n"
    "            TABLE.DAT.damaged-N (.IDX, .BLB); it runs only while no other program has the\n"
    "            database open\n"
    "  --help    this text;  --version  the program's version\n"
    "exit status: 0 every table is sound (or was repaired); 1 damage remains, a table cannot be\n"
    "  read, or DIR is not a database folder; 2 the command line is wrong; 3 no damage was found,\n"
    "  but tables in use by other programs were not checked, or --repair did not run because the\n"
    "  database is in use\n";
}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> Args(argv + 1, argv + argc);
  for (const std::string& A : Args) {
    if (A == "--help") {
      std::cout << kUsage;
      return kCheckSound;
    }
    if (A == "--version") {
      std::cout << "vxdb-check " << VX_VERSION << '\n';
      return kCheckSound;
    }
  }
  TCheckOptions Options;
  if (!ParseCheckArguments(Args, Options)) {
    std::cerr << kUsage;
    return kCheckUsage;
  }
  return RunCheck(Options, std::cout);
}
