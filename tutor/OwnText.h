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

// The bytes of an exercise file as CP1250. UTF-8 is recognised when its well-formed sequences above
// ASCII are at least as many as the bytes that fit no sequence: those bytes then become '?' and
// the characters CP1250 lacks are dropped; anything else is taken as CP1250 already. A UTF-8
// byte-order mark is dropped; tabs become blanks.
std::string OwnTextToCp1250(std::string_view Bytes);

// True when the bytes are no text: a NUL byte, or more than one byte in 32 a control character
// other than tab, line feed, form feed and carriage return.
bool OwnTextLooksBinary(std::string_view Bytes);
