// The keys a student should practise, read back from the per-key moving averages that the
// keystroke statistics store after every exercise (table netstat), and how a set of keys is
// written on the pages. The exercise selection's generator and the games page suggest them.
#pragma once

#include <string>

class TDM;

// What a student without an exercise practises, and what the choice "asdfjkl; + inne" adds to
// the letters typed beside it.
inline constexpr const char* kHomeRowKeys = "asdfjkl;";

struct TWeakKeys {
  std::string All;  // every key of the last exercise: lowest accuracy first, then lowest speed
  std::string Top;  // the first four of them
};

// The keys of Student's last exercise (the highest ID_PRACTICE with netstat rows), each the
// character of its code's low byte, Enter and the blank left out. Both empty when the student has no
// exercise, when nobody is logged on (Student < 0) and when Dm has no open database. A database error raises.
TWeakKeys FindWeakKeys(TDM* Dm, int Student);

// Each key followed by a blank, Enter written "En" and the blank "Sp".
std::string KeysToText(const std::string& Keys);

// Keys with every blank taken out (letters typed into an edit, "a s d" or "asd ").
std::string WithoutBlanks(std::string Keys);
