// What the statistics, options, course and certificate screens share besides the page base: the
// error-log note of a swallowed failure.
#pragma once

#include <exception>
#include <string>

// Writes a failure that the screen goes on without to stderr and the error log.
void LogScreenError(const std::exception& E);
