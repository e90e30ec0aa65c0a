// vxdb-sql [--] DIR [FILE]: runs the SQL statements of FILE (or standard input), each ended by ';',
// against the database in DIR and prints the results as tab-separated text.
#include <getopt.h>

#include <clocale>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

#include "tools/vxdb-sql/sql_script.h"

namespace {
const char kUsage[] =
    "Usage: vxdb-sql [--] DIR [FILE]\n"
    "Runs the SQL statements of FILE (standard input when absent), each ended by ';',\n"
    "against the database in DIR; results are printed as tab-separated text.\n"
    "Statements and results are in the terminal's character set (the locale's, UTF-8\n"
    "on current systems); the tables hold their texts in Windows-1250.\n"
    "\n"
    "Options:\n"
    "  --help, -h  this text\n"
    "  --version   the program's version\n"
    "\n"
    "Exit status:\n"
    "  0  every statement ran\n"
    "  1  DIR is not a folder, FILE cannot be read, or a statement failed (its\n"
    "     number, first words and message are on standard error; the statements\n"
    "     after it do not run)\n"
    "  2  the command line is wrong\n";
}  // namespace

int main(int argc, char** argv) {
  std::setlocale(LC_CTYPE, "");
  // kVersion is 1, not a letter, so getopt_long returns it only for the long option --version; "h"
  // makes -h the only short option.
  enum { kVersion = 1 };
  static const option Long[] = {{"help", no_argument, nullptr, 'h'},
                                {"version", no_argument, nullptr, kVersion},
                                {nullptr, 0, nullptr, 0}};
  // Options come before the operands, and "--" ends them, so a DIR that starts with '-' can still
  // be given. An unknown option makes getopt_long return '?', which the default case turns into
  // exit status 2.
  for (int C; (C = getopt_long(argc, argv, "h", Long, nullptr)) != -1;) {
    switch (C) {
      case 'h':
        std::cout << kUsage;
        return 0;
      case kVersion:
        std::cout << "vxdb-sql " << VX_VERSION << '\n';
        return 0;
      default:
        std::cerr << kUsage;
        return 2;
    }
  }
  // After the loop optind indexes the first operand: "vxdb-sql db script.sql" gives 2 (DIR and
  // FILE), "vxdb-sql db" gives 1 and reads standard input.
  const int Operands = argc - optind;
  if (Operands < 1 || Operands > 2) {
    std::cerr << kUsage;
    return 2;
  }
  std::ostringstream Text;
  if (Operands == 2) {
    // Binary mode hands the script's bytes over unchanged, whatever their line ends or character
    // set.
    std::ifstream In(argv[optind + 1], std::ios::binary);
    if (!In) {
      std::cerr << "vxdb-sql: cannot open " << argv[optind + 1] << '\n';
      return 1;
    }
    Text << In.rdbuf();
  } else {
    Text << std::cin.rdbuf();
  }
  // The exit status is whatever RunSQLScript returns. The whole script text is already in memory
  // at this point, and DIR is the first operand.
  return RunSQLScript(argv[optind], Text.str(), std::cout, std::cerr, 1045, TerminalCharset());
}
