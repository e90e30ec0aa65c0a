// vx-pagelayout: writes the page layout as the C++ table the forms take their controls'
// places from (skinpages/PageLayout.h declares it).
//
//   vx-pagelayout LAYOUT OUT.cpp
//
// Every name of an entry gets a row of its own. The captions and labels stay out of it: they are
// the contact sheet's, and the program takes every text from the form texts.
#include <cstdio>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>

#include "platform/core/cp1250.h"
#include "tools/pagelayout/pagelayout.h"

namespace {

// A C string literal of CP1250 text; octal escapes, so a following digit is never taken in.
std::string Literal(const std::string& Utf8) {
  const std::string Text = Utf8ToCp1250(Utf8);
  std::string Out = "\"";
  for (unsigned char C : Text) {
    if (C == '"' || C == '\\') {
      Out += '\\';
      Out += static_cast<char>(C);
    } else if (C < 0x20 || C >= 0x7F) {
      char Buf[5];
      std::snprintf(Buf, sizeof Buf, "\\%03o", C);
      Out += Buf;
    } else {
      Out += static_cast<char>(C);
    }
  }
  return Out + "\"";
}

const char* KindName(pagelayout::Kind K) {
  switch (K) {
    case pagelayout::Kind::Skin:
      return "TLayoutKind::Skin";
    case pagelayout::Kind::Area:
      return "TLayoutKind::Area";
    case pagelayout::Kind::Panel:
      return "TLayoutKind::Panel";
    case pagelayout::Kind::Picture:
      return "TLayoutKind::Picture";
  }
  return "";
}

std::string Table(const std::vector<pagelayout::Page>& Pages, const std::string& Source) {
  std::ostringstream S;
  S << "// Written by vx-pagelayout from " << Source << "; edit that file, not this one.\n"
    << "#include \"skinpages/PageLayout.h\"\n\n"
    << "namespace {\n"
    << "constexpr TLayoutEntry kEntries[] = {\n";
  for (const pagelayout::Page& P : Pages)
    for (const pagelayout::Entry& E : P.entries)
      for (const std::string& Name : E.names)
        S << "    {" << Literal(P.background) << ", " << KindName(E.kind) << ", " << Literal(Name) << ", "
          << Literal(E.picture) << ", " << E.x << ", " << E.y << ", " << E.w << ", " << E.h << "},\n";
  S << "};\n"
    << "}  // namespace\n\n"
    << "std::span<const TLayoutEntry> PageLayoutTable() {\n"
    << "  return kEntries;\n"
    << "}\n";
  return S.str();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: vx-pagelayout LAYOUT OUT.cpp\n");
    return 2;
  }
  try {
    const std::string Text = Table(pagelayout::ReadFile(argv[1]), argv[1]);
    std::ofstream Out(argv[2], std::ios::binary | std::ios::trunc);
    Out << Text;
    Out.close();
    if (!Out) throw std::runtime_error(std::string(argv[2]) + ": cannot be written");
  } catch (const std::exception& E) {
    std::fprintf(stderr, "vx-pagelayout: %s\n", E.what());
    return 1;
  }
  return 0;
}
