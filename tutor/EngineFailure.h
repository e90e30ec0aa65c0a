// What the program reads out of a failure of the database engine. Kept apart from the data module
// because the engine's error codes and the dataset layer's resource texts share names.
#pragma once

#include <cstdint>
#include <exception>
#include <string>

#include "platform/core/sysutils.h"

// A table whose file lacks a field the program reads or writes by name: the file of another table
// put in its place (a restore gone wrong), or its field descriptions damaged.
class ETableFields : public Exception {
 public:
  ETableFields(const std::string& ATableFile, const std::string& AField)
      : Exception("The table file " + ATableFile + " has no field " + AField +
                  ": it holds another table's fields, or its field descriptions are damaged"),
        TableFile(ATableFile),
        Field(AField) {}
  std::string ClassName() const override { return "ETableFields"; }
  std::string TableFile;  // "student.DAT"
  std::string Field;      // "COURSE"
};

// The table file that the engine found damaged in E ("practice.DAT", "practice.IDX"); "" when E is
// a failure of another kind (a lock held too long, a full disk, a file that cannot be written).
std::string DamagedTableFile(const std::exception& E);
// The table file that an error of the engine names ("practice.IDX"), "" when it names none or E is
// no error of the engine.
std::string EngineTableFile(const std::exception& E);
// E's own words: an engine error's message without its "VXDB Engine Error # n" prefix, else the
// exception's message.
std::string FailureWords(const std::exception& E);
// The engine's error code of E, 0 when E is no error of the engine.
uint16_t EngineErrorCode(const std::exception& E);
// Whether E is the engine's refusal because another copy holds what was asked for: a table, a
// lock slot or a record (0x2801, 0x2809, 0x2812), or the directory's log.
bool IsLockConflict(const std::exception& E);
// Whether E is a write the disk refused for want of room (no space left, the user's quota used up).
bool IsDiskFull(const std::exception& E);
// The system's refusal of a write that E reports (EROFS a file system mounted read-only, EACCES or
// EPERM no right to write), else 0; File gets the file refused ("practice.DAT", "" when unknown).
int RefusedWrite(const std::exception& E, std::string& File);
