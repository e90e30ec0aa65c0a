// What the program reads out of a failure of the database engine. Kept apart from the data module
// because the engine's error codes and the dataset layer's resource texts share names.
#pragma once

#include <exception>
#include <string>

// The table file that the engine found damaged in E ("practice.DAT", "practice.IDX"); "" when E is
// a failure of another kind (a lock held too long, a full disk, a file that cannot be written).
std::string DamagedTableFile(const std::exception& E);
// E's own words: an engine error's message without its "VXDB Engine Error # n" prefix, else the
// exception's message.
std::string FailureWords(const std::exception& E);
