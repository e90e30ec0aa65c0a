/*
 * Reads the games' files so that any failure names the file, keeps a game archive open for an
 * object's lifetime, words a failed start for the learner, and lists the files that a
 * configuration mask names.
 */
#include "games/GameFiles.h"

#include <algorithm>

#include "platform/core/fileutils.h"
#include "services/translations.h"

EGameFileError::EGameFileError(const std::string& FileName, const std::string& Reason)
    : Exception(FileName + ": " + Reason), FileName(FileName) {}

TGameArchive::TGameArchive(const std::string& FileName) {
  ReadingGameFile(FileName, [&] {
    // A failed open raises here, and ReadingGameFile turns it into EGameFileError naming the
    // archive.
    if (!Archive.OpenArchive(FileName)) throw Exception("the archive has no name");
  });
}

TGameArchive::~TGameArchive() {
  Archive.CloseArchive();
}

std::string GameStartFailureText(const std::exception& E) {
  if (const auto* File = dynamic_cast<const EGameFileError*>(&E))
    return TranslateFmt("ERR600", {File->FileName});
  return TranslateFmt("ERR601", {E.what()});
}

std::vector<TGameFile> GameFilesOf(const std::string& Mask) {
  std::string Path = Mask;
  // With '\' made '/', the folder ends at the last '/': "games\themes\*.zlb" gives
  // "games/themes/".
  std::replace(Path.begin(), Path.end(), '\\', '/');
  const std::size_t Slash = Path.rfind('/');
  const std::string Folder = Slash == std::string::npos ? std::string() : Path.substr(0, Slash + 1);
  std::vector<TGameFile> Files;
  TSearchRec F;
  if (Path.empty() || FindFirst(ProgramPath(Path), faAnyFile, F) != 0) return Files;
  // Ends the search on every exit, including a throw while the list grows.
  struct TCloser {
    TSearchRec& R;
    ~TCloser() { FindClose(R); }
  } Closer{F};
  do Files.push_back({ProgramPath(Folder + F.Name), F.Name});
  while (FindNext(F) == 0);
  return Files;
}
