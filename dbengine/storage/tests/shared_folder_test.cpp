// Files the engine makes in a folder that a group shares (setgid and group-writable) are the
// group's to write, whatever the umask of the account that made them; in other folders they are
// as the umask makes them.
#include <sys/stat.h>

#include <sstream>

#include "dbengine/storage/tests/crash_fixture.h"

namespace {

using namespace crashtest;

class SharedFolderTest : public CrashTest {
 protected:
  // The modes of the files a child with the umask 022 of a login shell makes in the folder: the
  // journal of its first commit (looked at before the child leaves, which removes it) and the
  // files of a table it creates. Nothing, and the problem in Problem, when the child failed.
  std::map<std::string, mode_t> MadeWithUmask022(std::string& Problem) {
    std::string Text;
    const int Rc = InChild(
        [&](TDataDirectory* D) {
          umask(022);
          TSave Save(D);
          Save.Run(1);
          std::string Out;
          struct stat St;
          if (stat((Path + kJournalName).c_str(), &St) == 0)
            Out += std::string(kJournalName) + " " + std::to_string(St.st_mode & 07777) + "\n";
          TCreateTableParams P;
          P.Fields = {cursortest::Field("ID", ftInteger, 0, kSubTypeAutoInc)};
          cursortest::Number(P.Fields);
          P.Indexes = {cursortest::Index("", {1}, true)};
          TDataCursor C(D);
          C.SetTableName("made");
          C.SetExclusive(true);
          C.CreateTable(std::move(P));
          for (const char* F : {"made.DAT", "made.IDX"})
            if (stat((Path + F).c_str(), &St) == 0)
              Out += std::string(F) + " " + std::to_string(St.st_mode & 07777) + "\n";
          ChildOut() = Out;
          return 0;
        },
        &Text);
    std::map<std::string, mode_t> Modes;
    if (Rc != 0) {
      Problem = "the child ended with " + std::to_string(Rc) + ": " + Text;
      return Modes;
    }
    std::istringstream In(Text);
    std::string Name;
    unsigned long Mode = 0;
    while (In >> Name >> Mode) Modes[Name] = static_cast<mode_t>(Mode);
    return Modes;
  }
};

TEST_F(SharedFolderTest, FilesMadeInAGroupsSetgidFolderAreTheGroupsToWrite) {
  const struct {
    const char* What;
    mode_t Folder;
    mode_t Files;
  } Cases[] = {
      // The engine creates its files for everybody (0666), and the umask 022 leaves 0644.
      {"a group's shared folder", 02770, 0664},
      {"a setgid folder the group may only read", 02750, 0644},
      {"a group-writable folder without setgid", 0770, 0644},
      {"a private folder", 0700, 0644},
  };
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.What);
    Restore();
    // The first commit in a folder that nobody uses makes the journal anew.
    ASSERT_FALSE(InspectJournal(Path).Pending);
    std::filesystem::remove(Path + kJournalName);
    ASSERT_EQ(chmod(Path.c_str(), C.Folder), 0);
    std::string Problem;
    const auto Modes = MadeWithUmask022(Problem);
    ASSERT_EQ(Problem, "");
    ASSERT_EQ(Modes.size(), 3u) << "the journal or the new table's files are missing";
    for (const auto& [Name, Mode] : Modes) EXPECT_EQ(Mode, C.Files) << Name << " is " << std::oct << Mode;
  }
}

}  // namespace
