/*
 * Logs a failure the screen survives to stderr and, when ELogger exists, to the error log.
 */
#include "tutor/app/SkinParts.h"

#include <iostream>

#include "platform/core/datetime.h"
#include "services/fmELog.h"

void LogScreenError(const std::exception& E) {
  std::cerr << "vx: " << E.what() << "\n";
  try {
    if (ELogger) ELogger->LogException(E, nullptr, Now());
  } catch (...) {
  }
}
