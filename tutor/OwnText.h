// The text of an exercise file: a lesson of the course folders or a file the learner chose. Only a
// regular file of at most kMaxOwnTextSize bytes is read (a FIFO would stall the program and a
// device like /dev/zero would fill its memory); a file that is not text is refused; the bytes
// become CP1250, the program's code page, whether the file was written in UTF-8 or in CP1250.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "platform/core/sysutils.h"

// An exercise file is refused above this size.
constexpr std::size_t kMaxOwnTextSize = 1024 * 1024;

enum class TOwnTextFault { None, Missing, NotRegular, TooBig, Unreadable, Binary, Empty, LinkLoop };

struct TOwnText {
  TOwnTextFault Fault = TOwnTextFault::None;
  // The text in CP1250 (tabs as blanks) when Fault is None, else empty.
  std::string Text;
  // What went wrong, in the learner's words and naming the file; empty when the text was read.
  std::string Message;
};

// An exercise file that was refused or could not be read; the message is the learner's, naming
// the file.
VX_DECLARE_EXCEPTION(EOwnTextError, Exception)

// Reads and converts the exercise file FileName (program text, CP1250).
TOwnText ReadOwnText(const std::string& FileName);

// The bytes of an exercise file as CP1250. The file is UTF-8 when it starts with the UTF-8
// byte-order mark, or when it holds well-formed UTF-8 sequences of characters a text holds that
// could not be CP1250 Polish, at least as many as bytes that fit no sequence. CP1250 Polish like
// "KÓŁ NÓŻ" or "chcę…”" is well-formed UTF-8 too, but only as a sequence led by a Polish letter
// that goes on as Polish text does (its last letters, then punctuation); Polish in UTF-8 never is.
// Anything else is CP1250 already. UTF-8 is composed as typed text is (letters saved as a base and
// separate accent marks become the letters), the characters CP1250 lacks are dropped and a byte
// that fits no character becomes '?'. The mark is dropped; tabs become blanks.
std::string OwnTextToCp1250(std::string_view Bytes);

// True when the bytes are no text: a NUL byte, or more than one byte in 32 a control character
// other than tab, line feed, form feed and carriage return.
bool OwnTextLooksBinary(std::string_view Bytes);
