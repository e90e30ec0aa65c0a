// What vxdb-check does, as a routine the tests can call: checks the tables of a database directory
// and, when asked, repairs the damaged ones.
#pragma once

#include <ostream>
#include <string>
#include <vector>

struct TCheckOptions {
  bool Repair = false;
  std::string Directory;
  std::vector<std::string> Tables;  // every table of the directory when empty
};

// The exit statuses.
constexpr int kCheckSound = 0;    // every table sound (or repaired)
constexpr int kCheckDamaged = 1;  // damage remains, a table cannot be read, or no database folder
constexpr int kCheckUsage = 2;    // the command line is wrong
constexpr int kCheckInUse = 3;    // no damage found, but tables in use elsewhere were not checked,
                                  // or the repair refused to run on a database in use

// Parses the command line (without the program name); false on a usage error.
bool ParseCheckArguments(const std::vector<std::string>& Args, TCheckOptions& Options);
// Checks (and repairs) as the options say, printing one line per finding to Out. Returns the exit
// status.
int RunCheck(const TCheckOptions& Options, std::ostream& Out);
