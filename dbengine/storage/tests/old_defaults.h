// Tables as an earlier engine may have left them: one that took defaults today's refuses when a
// table is made (a decimal too large for its decimals). Plain types only: the component tests,
// which cannot include the engine's headers, use it too.
#pragma once

#include <string>

// Stores Default as the default of the field named Field in the data file at DatPath. False when
// the file has no such field.
bool StoreOldDefault(const std::string& DatPath, const std::string& Field, const std::string& Default);
