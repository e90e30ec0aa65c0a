// The files of the games (their archives, the towns, the picture themes, the gallery's settings).
// Whatever fails while one of them is read (missing, damaged, or holding what its format does not
// allow) comes out as EGameFileError naming the file, so that the learner is told which file it
// is and stays on the page the game was started from.
#pragma once

#include <exception>
#include <string>
#include <vector>

#include "platform/core/sysutils.h"
#include "services/ZLIBArchive.h"

class EGameFileError : public Exception {
 public:
  // Reason is the failure as the reader gave it (for the log).
  EGameFileError(const std::string& FileName, const std::string& Reason);
  std::string ClassName() const override { return "EGameFileError"; }
  std::string FileName;  // the file's full path
};

// Runs Work, which reads FileName; any failure of it comes out as EGameFileError naming the file
// (one that names a file already passes on as it is).
template <class F>
auto ReadingGameFile(const std::string& FileName, F&& Work) -> decltype(Work()) {
  try {
    return Work();
  } catch (const EGameFileError&) {
    throw;
  } catch (const std::exception& E) {
    // Whatever broke, the learner is told which file it was.
    throw EGameFileError(FileName, E.what());
  }
}

// An archive of the games, open while the object lives.
class TGameArchive {
 public:
  // Raises EGameFileError when the archive cannot be opened.
  explicit TGameArchive(const std::string& FileName);
  ~TGameArchive();
  TGameArchive(const TGameArchive&) = delete;
  TGameArchive& operator=(const TGameArchive&) = delete;
  TZLBArchive Archive;
};

// A file that a mask of the games' configuration names.
struct TGameFile {
  std::string Path;  // full path
  std::string Name;  // the name on disk
};
// The files of the program folder that Mask names: a path below the program folder as the games'
// configuration writes it, with '\' between folders and wildcards in the name. In the order the
// folder lists them; none for an empty mask.
std::vector<TGameFile> GameFilesOf(const std::string& Mask);

// What the learner is told when a game cannot start because of E, in Polish: the file that is
// damaged or missing (ERR600), or the failure itself (ERR601).
std::string GameStartFailureText(const std::exception& E);
