#include "games/GameFiles.h"

#include "services/translations.h"

EGameFileError::EGameFileError(const std::string& FileName, const std::string& Reason)
    : Exception(FileName + ": " + Reason), FileName(FileName) {}

TGameArchive::TGameArchive(const std::string& FileName) {
  ReadingGameFile(FileName, [&] {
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
