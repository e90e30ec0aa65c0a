// vxdb-sql DIR [FILE]: runs the SQL statements of FILE (or standard input), each ended by ';',
// against the database in DIR and prints the results as tab-separated text.
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

#include "tools/vxdb-sql/sql_script.h"

namespace {
const char kUsage[] =
    "usage: vxdb-sql DIR [FILE]\n"
    "  runs the SQL statements of FILE (standard input when absent), each ended by ';',\n"
    "  against the database in DIR; results are printed as tab-separated text\n"
    "  --help   this text;  --version  the program's version\n"
    "exit status: 0 every statement ran; 1 DIR is not a folder, FILE cannot be read, or a\n"
    "  statement failed (its message is on standard error; the statements after it do not run);\n"
    "  2 the command line is wrong\n";
}  // namespace

int main(int argc, char** argv) {
  if (argc == 2 && std::string(argv[1]) == "--help") {
    std::cout << kUsage;
    return 0;
  }
  if (argc == 2 && std::string(argv[1]) == "--version") {
    std::cout << "vxdb-sql " << VX_VERSION << '\n';
    return 0;
  }
  if (argc < 2 || argc > 3 || argv[1][0] == '-') {
    std::cerr << kUsage;
    return 2;
  }
  std::ostringstream Text;
  if (argc == 3) {
    std::ifstream In(argv[2], std::ios::binary);
    if (!In) {
      std::cerr << "vxdb-sql: cannot open " << argv[2] << '\n';
      return 1;
    }
    Text << In.rdbuf();
  } else {
    Text << std::cin.rdbuf();
  }
  return RunSQLScript(argv[1], Text.str(), std::cout, std::cerr);
}
