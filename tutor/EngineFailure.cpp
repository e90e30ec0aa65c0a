/*
 * Reads a database engine failure out of a std::exception by casting it to EVXDBEngineError. Each
 * function gives "", 0 or false for an exception of another kind, so callers may pass any
 * exception.
 */
#include "tutor/EngineFailure.h"

#include <cerrno>

#include "dbengine/storage/engine_errors.h"

std::string DamagedTableFile(const std::exception& E) {
  const auto* Engine = dynamic_cast<const EVXDBEngineError*>(&E);
  if (!Engine) return std::string();
  // Only the damage and version codes name a damaged file; other engine codes, such as lock
  // conflicts, give "".
  switch (Engine->ErrorCode()) {
    case ecHeaderCorrupt:
    case ecRecordsCorrupt:
    case ecBlobsCorrupt:
    case ecIndexCorrupt:
    case ecWrongVersion:
    case ecInvalidBlobLength:
      return Engine->TableName;
    default:
      return std::string();
  }
}

std::string EngineTableFile(const std::exception& E) {
  const auto* Engine = dynamic_cast<const EVXDBEngineError*>(&E);
  return Engine ? Engine->TableName : std::string();
}

std::string FailureWords(const std::exception& E) {
  // Prefers the engine's first error text, then the program's Exception message, then what().
  if (const auto* Engine = dynamic_cast<const EVXDBEngineError*>(&E); Engine && !Engine->Errors.empty())
    return Engine->Errors.front().Text;
  if (const auto* Ours = dynamic_cast<const Exception*>(&E)) return Ours->Message();
  return E.what();
}

uint16_t EngineErrorCode(const std::exception& E) {
  const auto* Engine = dynamic_cast<const EVXDBEngineError*>(&E);
  return Engine ? Engine->ErrorCode() : 0;
}

bool IsLockConflict(const std::exception& E) {
  switch (EngineErrorCode(E)) {
    case ecTableLocked:
    case ecLockFailure:
    case ecRecordLocked:
      return true;
    default:
      return false;
  }
}

bool IsDiskFull(const std::exception& E) {
  const auto* Engine = dynamic_cast<const EVXDBEngineError*>(&E);
  return Engine && (Engine->SystemError() == ENOSPC || Engine->SystemError() == EDQUOT);
}

int RefusedWrite(const std::exception& E, std::string& File) {
  const auto* Engine = dynamic_cast<const EVXDBEngineError*>(&E);
  const int Error = Engine ? Engine->SystemError() : 0;
  if (Error != EROFS && Error != EACCES && Error != EPERM) return 0;
  // Engine is not null here, because without it Error is 0 and the function has already returned.
  // File is left unchanged whenever 0 is returned.
  File = Engine->TableName;
  return Error;
}
