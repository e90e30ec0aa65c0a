// Unicode composition at the text edge: text that arrives as a base letter followed by combining
// marks ("Z" and U+0307, as some editors save it and some input methods type it) becomes the
// composed letter ("Ż"), which the code page has, instead of the base and a mark it lacks. Text
// typed into the program and text read from UTF-8 files are composed the same way (Unicode NFC).
#pragma once

#include <string>
#include <string_view>

// Utf8 (well-formed UTF-8) composed, in CP1250. A character the code page lacks gives the
// characters of its canonical decomposition that the code page has ("ñ" gives "n", "ȧ" saved as
// "a" and a dot gives "a"); one without any (a Cyrillic letter, an emoji) is dropped.
std::string ComposedUtf8ToCp1250(std::string_view Utf8);
