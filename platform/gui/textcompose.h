// Unicode at the text edge. Composition: text that arrives as a base letter followed by combining
// marks ("Z" and U+0307, as some editors save it and some input methods type it) becomes the
// composed letter ("Ż"), which the code page has, instead of the base and a mark it lacks. Text
// typed into the program and text read from UTF-8 files are composed the same way (Unicode NFC).
// And which characters a text may hold, for telling a UTF-8 file from a CP1250 one.
#pragma once

#include <string>
#include <string_view>

// Utf8 (well-formed UTF-8) composed, in CP1250. A character the code page lacks gives the
// characters of its canonical decomposition that the code page has ("ñ" gives "n", "ȧ" saved as
// "a" and a dot gives "a"); one without any (a Cyrillic letter, an emoji) is dropped. Takes time
// in proportion to the text's length, however many marks it holds.
std::string ComposedUtf8ToCp1250(std::string_view Utf8);

// Whether Cp is a character a Polish text can hold: a letter of any alphabet (Polish and the other
// Latin letters with their accents, and a quoted Greek, Russian or Chinese word, which the code
// page then lacks), a combining accent mark, a digit or other number, punctuation with the
// typographic quotes and dashes, a symbol (€, §, °, an emoji), a space (the no-break one among
// them) or a format character (soft hyphen, zero-width space), and tab, line feed, form feed and
// carriage return. Not any other control character (C0 or C1), nor a private-use, unassigned or
// surrogate code point, nor a noncharacter: no text holds those.
bool PolishTextCanHold(char32_t Cp);
