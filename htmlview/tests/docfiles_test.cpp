// What the viewer reads: regular files inside the document folders, whatever path leads there;
// never a FIFO, a device or a folder, and never a web address.
#include "htmlview/docfiles.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

namespace {

class DocumentFiles : public ::testing::Test {
 protected:
  // Builds a fresh tree in the temp folder, named by process id: documents inside, a folder and a
  // FIFO with .htm names, a log beside the document folders, a file outside them and a symlink
  // inside that points to it.
  void SetUp() override {
    Root = std::filesystem::temp_directory_path() / ("vx-docfiles-" + std::to_string(::getpid()));
    std::filesystem::remove_all(Root);
    std::filesystem::create_directories(Root / "inst" / "help" / "sub");
    std::filesystem::create_directories(Root / "inst" / "courses");
    std::filesystem::create_directories(Root / "inst" / "help" / "folder.htm");
    std::ofstream(Root / "inst" / "help" / "page.htm") << "<p>page";
    std::ofstream(Root / "inst" / "courses" / "step.htm") << "<p>step";
    std::ofstream(Root / "inst" / "vx.log") << "log";
    std::ofstream(Root / "secret.htm") << "<p>secret";
    ::mkfifo((Root / "inst" / "help" / "fifo.htm").c_str(), 0600);
    std::filesystem::create_symlink(Root / "secret.htm", Root / "inst" / "help" / "link.htm");
  }
  void TearDown() override {
    // The document folders are global, so they are cleared before the next test runs.
    SetDocumentFolders({});
    std::filesystem::remove_all(Root);
  }
  std::string In(const std::string& Relative) const { return (Root / "inst").string() + "/" + Relative; }
  std::filesystem::path Root;
};

TEST_F(DocumentFiles, WebAddressesAreNoDocuments) {
  struct Case {
    const char* Url;
    bool Web;
  } Cases[] = {{"http://example.org/x.htm", true},
               {"HTTPS://example.org", true},
               {"mailto:a@b.pl", true},
               {"ftp://host/f", true},
               {" www-x+y.z:rest", true},
               {"file:///tmp/x.htm", false},
               {"FILE:x.htm", false},
               {"c:\\help\\x.htm", false},
               {"help/x.htm", false},
               {"../x.htm#a:b", false},
               {":x", false},
               {"1http://x", false}};
  // The cases fix what counts as a web address: http, https, mailto, ftp and a scheme with dashes,
  // plus signs and dots do; file URLs, drive paths, relative paths and a colon after a fragment do
  // not.
  for (const Case& C : Cases) EXPECT_EQ(IsWebAddress(C.Url), C.Web) << C.Url;
}

TEST_F(DocumentFiles, OnlyRegularFilesInsideTheFoldersAreRead) {
  // The second folder's trailing slash makes no difference, and "helpers" below shows that a
  // folder must match a whole path component.
  SetDocumentFolders({In("help"), In("courses/")});
  using F = TDocumentFault;
  struct Case {
    std::string Path;
    TDocumentFault Fault;
  } Cases[] = {
      {In("help/page.htm"), F::None},
      {In("help/sub/../page.htm"), F::None},
      {In("help\\sub\\..\\page.htm"), F::None},
      {In("courses/step.htm"), F::None},
      {In("help/none.htm"), F::Missing},
      {In("help/fifo.htm"), F::NotRegular},
      {In("help/folder.htm"), F::NotRegular},
      // Outside, whatever leads there; told before whether anything is there.
      {In("vx.log"), F::Outside},
      {In("help/../../secret.htm"), F::Outside},
      {In("help\\..\\..\\secret.htm"), F::Outside},
      {In("help/../../none.htm"), F::Outside},
      {(Root / "secret.htm").string(), F::Outside},
      {In("help/link.htm"), F::Outside},
      {In("helpers/page.htm"), F::Outside},
      {"/etc/passwd", F::Outside},
      {"/dev/zero", F::Outside},
      {"http://example.org/page.htm", F::WebAddress},
      {"", F::Missing},
  };
  // The check and the read give the same fault, and a failed read empties the text it was given.
  for (const Case& C : Cases) {
    EXPECT_EQ(DocumentPathFault(C.Path), C.Fault) << C.Path;
    std::string Text = "old";
    EXPECT_EQ(ReadDocumentFile(C.Path, Text), C.Fault) << C.Path;
    EXPECT_EQ(Text.empty(), C.Fault != F::None) << C.Path;
  }
  std::string Text;
  ASSERT_EQ(ReadDocumentFile(In("help/page.htm"), Text), F::None);
  EXPECT_EQ(Text, "<p>page");
  // Without folders any regular file is a document; a device still is not.
  SetDocumentFolders({});
  EXPECT_EQ(ReadDocumentFile((Root / "secret.htm").string(), Text), F::None);
  EXPECT_EQ(ReadDocumentFile("/dev/zero", Text), F::NotRegular);
  EXPECT_EQ(ReadDocumentFile(In("help/fifo.htm"), Text), F::NotRegular);
  // Pictures: regular files wherever they are.
  std::string Bytes;
  EXPECT_TRUE(ReadPictureFile((Root / "secret.htm").string(), Bytes));
  EXPECT_FALSE(ReadPictureFile(In("help/fifo.htm"), Bytes));
  EXPECT_FALSE(ReadPictureFile("/dev/zero", Bytes));
  EXPECT_FALSE(ReadPictureFile(In("help/folder.htm"), Bytes));
}

TEST_F(DocumentFiles, TheErrorPageNamesTheDocumentAndOffersTheWayBack) {
  // The name is HTML-escaped in the message, and a non-empty way back becomes a link; with none
  // there is no href at all.
  const std::string Plain = DocumentErrorPage("a<b>.htm", TDocumentFault::Missing, "/help/index.htm");
  EXPECT_NE(Plain.find("Can't load a&lt;b&gt;.htm"), std::string::npos) << Plain;
  EXPECT_NE(Plain.find("href=\"/help/index.htm\""), std::string::npos) << Plain;
  EXPECT_EQ(DocumentErrorPage("x.htm", TDocumentFault::Missing, "").find("href"), std::string::npos);
  // A custom builder replaces the default page; passing nullptr brings the default back.
  SetDocumentErrorPage([](const std::string& Name, TDocumentFault Fault, const std::string& Back) {
    return Name + "|" + std::to_string(static_cast<int>(Fault)) + "|" + Back;
  });
  EXPECT_EQ(DocumentErrorPage("x.htm", TDocumentFault::Outside, "b.htm"), "x.htm|3|b.htm");
  SetDocumentErrorPage(nullptr);
  EXPECT_NE(DocumentErrorPage("x.htm", TDocumentFault::Outside, "").find("Can't load"), std::string::npos);
}

}  // namespace
