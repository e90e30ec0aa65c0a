// vxdb-check [--repair] DIR [TABLE...]: checks the tables of the database in DIR (all of them when
// none is named); --repair makes damaged tables anew from the records they still hold. The exit
// statuses are the usage's.
#include <iostream>
#include <string>
#include <vector>

#include "tools/vxdb-check/db_check.h"

namespace {
const char kUsage[] =
    "Usage: vxdb-check [--repair] [--] DIR [TABLE...]\n"
    "  checks every table of the database in DIR (or the tables named): each record of the data\n"
    "  file and each BLOB value's chain of blocks, the files' structure, every index tree and free\n"
    "  chain, each index against the records. A database in use is checked as it stands between\n"
    "  two commits; a table that another program has to itself is not checked.\n"
    "  --repair  makes each damaged table anew from every record it can still read (damaged\n"
    "            indexes anew from the records) and keeps the damaged files beside it as\n"
    "            TABLE.DAT.damaged-N (.IDX, .BLB); it runs only while no other program has the\n"
    "            database open\n"
    "  --help, -h  this text;  --version  the program's version\n"
    "  the report of each table goes to standard output, errors and warnings to standard error\n"
    "  A table whose data file holds another table's fields is named and never repaired, and a\n"
    "  log of commits that a program set aside as damaged (VXDB.JNL.damaged-N) is named.\n"
    "exit status: 0 every table is sound (or was repaired); 1 damage remains, a table cannot be\n"
    "  read, a log of commits was set aside, or DIR is not a vx database folder; 2 the command\n"
    "  line is wrong; 3 no damage was found, but tables in use by other programs were not checked,\n"
    "  or --repair did not run because the database is in use\n";
}  // namespace

int main(int argc, char** argv) {
  TCheckOptions Options;
  if (!ParseCheckArguments(std::vector<std::string>(argv + 1, argv + argc), Options)) {
    std::cerr << kUsage;
    return kCheckUsage;
  }
  if (Options.Help) {
    std::cout << kUsage;
    return kCheckSound;
  }
  if (Options.Version) {
    std::cout << "vxdb-check " << VX_VERSION << '\n';
    return kCheckSound;
  }
  return RunCheck(Options, std::cout, std::cerr);
}
