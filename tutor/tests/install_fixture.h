// A throw-away installation folder for tests of the program: the archives the start-up reads
// (built with the test archive writer: the shipped message table and form texts, plain pictures with the
// green transparent corner, a keyboard layout, levels, tips), the help pages and a database made with the
// database creator. A test points the program folder at it and the settings store at its own file, so nothing
// of the developer's machine is read or written.
#pragma once

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/gui/testing.h"  // TNoFileOverride
#include "services/tests/test_archive.h"

class TDM;
class TComponent;
class TVXDBSession;
class TVXDBDatabase;
class TVXDBTable;

struct TInstallOptions {
  bool Data = true;         // the data directory with the tables
  std::string SharedGroup;  // a shared database's group id (config rows "id_group" and "group")
  bool Hints = true;        // hints.zlb with Tips tips
  int Tips = 5;
  bool Help = true;  // help/index.htm, help/about.htm, help/help_logon.htm
  // Config rows replacing the creator's value or added (an empty value deletes the row).
  std::vector<std::pair<std::string, std::string>> Config;
};

// Raises the engine's error for a damaged table file ("netstat.DAT"), as the engine raises it when
// it reads a damaged record.
[[noreturn]] void RaiseTableDamage(const std::string& TableFile);

// A 24-bit BMP of one colour (0xBBGGRR) whose bottom-left pixel is pure green when Corner is set.
std::string MakeTestBmp(int Width, int Height, unsigned Color, bool Corner = true);

// A session of its own on a data directory (another program, as far as the tested one knows): it
// fills or reads tables before or beside the program. Its tables and queries live as long as it does.
class TFolderSession {
 public:
  explicit TFolderSession(const std::string& Dir);
  ~TFolderSession();
  TFolderSession(const TFolderSession&) = delete;
  TFolderSession& operator=(const TFolderSession&) = delete;

  // The table of that name ("student" or "student.DAT"), opened.
  TVXDBTable* Open(const std::string& Table, bool ReadOnly = false);
  // Runs SQL statements in this session.
  void Exec(const std::vector<std::string>& Statements);
  TVXDBDatabase& Database() { return *FDatabase; }

 private:
  std::unique_ptr<TComponent> FOwner;
  TVXDBSession* FSession;
  TVXDBDatabase* FDatabase;
};

class TInstallFolder {
 public:
  explicit TInstallFolder(const TInstallOptions& Options = TInstallOptions());
  ~TInstallFolder();
  TInstallFolder(const TInstallFolder&) = delete;
  TInstallFolder& operator=(const TInstallFolder&) = delete;

  // The folder with a trailing '/'.
  const std::string& Path() const { return FPath; }
  std::string DataPath() const { return FPath + "data/"; }
  // The settings file a test hands to TPrgReg.
  std::string IniPath() const { return FPath + "VX2.ini"; }
  // The message table's text of Id as the fixture writes it: the shipped one, or Id itself.
  static std::string Message(const std::string& Id);
  // A text member of the main archive as the build ships it, in the program's code page
  // (messages.txt, translation.txt).
  static std::string ShippedText(const std::string& Member);
  // Fills the program's message table with the shipped one.
  static void LoadShippedMessages();

  // Runs SQL statements on the data directory (rows a scenario needs before the start).
  void Exec(const std::vector<std::string>& Statements) const;
  // The values of the fields (a ';'-list) of every row of a table, in its natural order, each row
  // as "v1|v2|...".
  std::vector<std::string> Rows(const std::string& Table, const std::string& Fields) const;
  // Adds a student row; returns its ID_STUDENT.
  int AddStudent(const std::string& Name, int Group = -1, const std::string& Sex = "M",
                 int Course = -1) const;
  // A data module (the caller's) opened on the data directory as the program opens a shared
  // database; the test logs a student on.
  TDM* OpenDataModule() const;

 private:
  TTempDir FDir;
  std::string FPath;
};
