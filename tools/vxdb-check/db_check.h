// What vxdb-check does, as a routine the tests can call: checks the tables of a database directory
// and, when asked, repairs the damaged ones.
#pragma once

#include <ostream>
#include <string>
#include <vector>

struct TCheckOptions {
  bool Repair = false;
  bool Help = false;     // --help, -h: the usage only
  bool Version = false;  // --version: the version only
  std::string Directory;
  std::vector<std::string> Tables;  // every table of the directory when empty
};

// The exit statuses.
constexpr int kCheckSound = 0;    // every table sound (or repaired)
constexpr int kCheckDamaged = 1;  // damage remains, a table cannot be read, values a repair kept
                                  // are not vouched for, or no database folder
constexpr int kCheckUsage = 2;    // the command line is wrong
constexpr int kCheckInUse = 3;    // no damage found, but tables in use elsewhere were not checked,
                                  // or the repair refused to run on a database in use

// Parses the command line (without the program name) as every Linux tool does: options anywhere,
// "--repair", "--help" or "-h", "--version", and "--" before operands that begin with '-'. False on
// a usage error (the reason is on standard error).
bool ParseCheckArguments(const std::vector<std::string>& Args, TCheckOptions& Options);
// Checks (and repairs) as the options say: the report of each table and the summary go to Out,
// errors and warnings (a folder that is no database, a log of commits set aside, a database in
// use) to Err. Returns the exit status.
int RunCheck(const TCheckOptions& Options, std::ostream& Out, std::ostream& Err);
