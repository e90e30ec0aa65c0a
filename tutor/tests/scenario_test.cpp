// A course script's loose copy beside the program, read when scenario.zlb lacks the course: a page
// of text, bounded as the archive's member is, so that a huge file put there cannot stall a course.
#include "tutor/Scenario.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/core/fileutils.h"
#include "services/ZLibTools.h"
#include "services/tests/test_archive.h"

namespace {

TEST(CourseScriptFile, TheLooseCopyIsReadOnlyWhileItIsAPage) {
  TTempDir Dir;
  SetProgramFolder(Dir.Path());
  const std::string Script = "#TITLE=Kurs\r\n@1~Lekcja\r\n1~Krok~ExFix|a.txt\r\n";
  struct TCase {
    std::string Bytes;
    bool Read;
  } Cases[] = {
      {Script, true},
      {Script + std::string(MaxPageMemberSize - Script.size(), '/'), true},
      {Script + std::string(MaxPageMemberSize - Script.size() + 1, '/'), false},
      {Script + std::string(8u << 20, '/'), false},
  };
  for (const TCase& C : Cases) {
    Dir.Write(CourseScriptMember(7), C.Bytes);
    std::vector<std::string> Lines;
    EXPECT_EQ(ReadCourseScript(7, Lines), C.Read) << C.Bytes.size() << " bytes";
    if (C.Read) {
      EXPECT_EQ(ParseCourseScript(Lines).Title, "Kurs");
    }
  }
  SetProgramFolder("");
}

}  // namespace
