/*
 * Converts UTF-8 text line by line into code page 1250 with CR LF line ends, and refuses any line
 * it cannot store unchanged, naming the source and the line number in the error.
 */
#include "tools/cp1250-text/textconv.h"

#include <stdexcept>

#include "platform/core/cp1250.h"

namespace textconv {

std::string Utf8ToStoredText(const std::string& Source, const std::string& What) {
  std::string text = Source;
  // The UTF-8 byte order mark is dropped before any line is read, so it never reaches the output.
  if (text.rfind("\xEF\xBB\xBF", 0) == 0) text.erase(0, 3);
  std::string out;
  out.reserve(text.size() + text.size() / 16);
  size_t start = 0;
  int lineNo = 1;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    const bool hasEnd = end != std::string::npos;
    if (!hasEnd) end = text.size();
    std::string line = text.substr(start, end - start);
    // A CR just before the LF is part of the line end, so LF and CR LF sources give the same
    // output; any other CR is refused below.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    const std::string where = What + ", line " + std::to_string(lineNo);
    if (line.find('\r') != std::string::npos)
      throw std::runtime_error(where + ": a carriage return inside the line");
    if (!IsValidUtf8(line)) throw std::runtime_error(where + ": not valid UTF-8");
    const std::string converted = Utf8ToCp1250(line);
    // The line is kept only if converting it back gives the same text, so any character the
    // conversion loses or alters makes it fail.
    if (Cp1250ToUtf8(converted) != line)
      throw std::runtime_error(where + ": a character code page 1250 cannot represent");
    out += converted;
    // The last line gets an end only if the source had one, and a final LF adds no empty line,
    // since the loop stops when start reaches the size: "a\n\n" gives "a\r\n\r\n".
    if (hasEnd) out += "\r\n";
    start = end + 1;
    ++lineNo;
  }
  return out;
}

}  // namespace textconv
