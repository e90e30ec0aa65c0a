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
    "Checks every table of the database in DIR (or the tables named): each record of\n"
    "the data file and each BLOB value's chain of blocks, the files' structure, every\n"
    "index tree and free chain, each index against the records. A database in use is\n"
    "checked as it stands between two commits; a table that another program has to\n"
    "itself is not checked.\n"
    "\n"
    "The report of each table goes to standard output, errors and warnings to\n"
    "standard error. A table whose data file holds another table's fields is named\n"
    "and never repaired, and a log of commits that a program set aside as damaged\n"
    "(VXDB.JNL.damaged-N) is named, as are values a repair kept without being able\n"
    "to vouch for them (TABLE.unverified-N.txt), until the file is removed.\n"
    "\n"
    "Options:\n"
    "  --repair    makes each damaged table anew from every record it can still read\n"
    "              (damaged indexes anew from the records) and keeps the damaged\n"
    "              files beside it as TABLE.DAT.damaged-N (.IDX, .BLB); it runs only\n"
    "              while no other program has the database open\n"
    "  --help, -h  this text\n"
    "  --version   the program's version\n"
    "\n"
    "Exit status:\n"
    "  0  every table is sound (or was repaired)\n"
    "  1  damage remains, a table cannot be read, a repair kept values it could not\n"
    "     vouch for, a log of commits was set aside, a table file's owner, group or\n"
    "     mode keeps the class from writing it, or DIR is not a vx database folder\n"
    "  2  the command line is wrong\n"
    "  3  no damage was found, but tables in use by other programs were not checked,\n"
    "     or --repair did not run because the database is in use\n";
}  // namespace

int main(int argc, char** argv) {
  TCheckOptions Options;
  // The program's own name in argv[0] is left out, so the parser sees only the options and
  // operands, each as a string.
  if (!ParseCheckArguments(std::vector<std::string>(argv + 1, argv + argc), Options)) {
    // A wrong command line prints the usage on standard error, leaving standard output empty, and
    // returns the usage status before help or version are looked at.
    std::cerr << kUsage;
    return kCheckUsage;
  }
  // Help is tested before Version, so a command line that asks for both prints only the usage;
  // being asked for, it goes to standard output and counts as sound.
  if (Options.Help) {
    std::cout << kUsage;
    return kCheckSound;
  }
  if (Options.Version) {
    // The line opens with the same program name as the usage, followed by the build's version.
    std::cout << "vxdb-check " << VX_VERSION << '\n';
    return kCheckSound;
  }
  // The report goes to the first stream and errors and warnings to the second, as the usage says;
  // whatever status RunCheck returns becomes the exit status unchanged.
  return RunCheck(Options, std::cout, std::cerr);
}
