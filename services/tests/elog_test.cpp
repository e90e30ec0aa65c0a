/*
 * Tests TfmELogger without the GUI: report lines under fixed times and notes, appending to the log
 * file, starting each report on a fresh line after any old last line, falling back to the state
 * folder, HandleException with a stub window and terminate hook, and the global logger reached
 * through ELogger.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <stdexcept>

#include "platform/core/datetime.h"
#include "platform/core/fileutils.h"
#include "services/fmELog.h"
#include "services/tests/test_archive.h"

namespace {

// The 79-character separator that closes every report.
const std::string Rule(79, '=');

TEST(ErrorLogTest, ReportLinesWithAFixedClock) {
  TfmELogger L;
  L.SetSection("TPanelForm.FormCreate:03");
  struct TCase {
    const char* What;
    TDateTime When;
    std::vector<std::string> Notes;
    std::vector<std::string> Expected;
  };
  // The times check the 12-hour clock: 15:05:09 gives "03:05 pm" with the seconds dropped, 00:30
  // gives "12:30 am", and noon gives "12:00 pm". The notes, including their empty middle line, are
  // copied byte for byte.
  const std::vector<TCase> Cases = {
      {"afternoon, no notes",
       EncodeDate(2026, 3, 7) + EncodeTime(15, 5, 9, 0),
       {},
       {"Application Error at 03:05 pm on 03/07/26", "Section: TPanelForm.FormCreate:03",
        "Exception Class: EConvertError", "Exception Message: 'x' is not a valid integer value", Rule}},
      {"morning, blank notes count as none",
       EncodeDate(2031, 12, 24) + EncodeTime(0, 30, 0, 0),
       {"", "  "},
       {"Application Error at 12:30 am on 12/24/31", "Section: TPanelForm.FormCreate:03",
        "Exception Class: EConvertError", "Exception Message: 'x' is not a valid integer value", Rule}},
      {"notes typed",
       EncodeDate(2026, 1, 2) + EncodeTime(12, 0, 0, 0),
       {"Klikn\xB9\xB3"
        "em OK",
        "", "i tyle"},
       {"Application Error at 12:00 pm on 01/02/26", "Section: TPanelForm.FormCreate:03",
        "Exception Class: EConvertError", "Exception Message: 'x' is not a valid integer value", "",
        "User Notes:",
        "Klikn\xB9\xB3"
        "em OK",
        "", "i tyle", Rule}},
  };
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.What);
    TStringList Notes, Report;
    for (const auto& N : C.Notes) Notes.Add(N);
    // The section comes from L, set once above, so every case shows the same Section line.
    L.BuildReport(&Report, C.When, "EConvertError", "'x' is not a valid integer value", &Notes);
    std::vector<std::string> Got;
    for (int i = 0; i < Report.Count(); ++i) Got.push_back(Report.Strings(i));
    EXPECT_EQ(Got, C.Expected);
  }
}

TEST(ErrorLogTest, ReportsAreAppendedToTheLogFile) {
  TTempDir Dir;
  TfmELogger L;
  L.SetLogFolder(Dir.Path());
  L.SetFileName("vx.log");
  L.SetSection("TDM.Logon");
  const TDateTime When = EncodeDate(2026, 5, 1) + EncodeTime(9, 41, 0, 0);
  // Writing to the primary log returns that path.
  EXPECT_EQ(L.LogException(EConvertError("bad number"), nullptr, When), Dir.Path() + "/vx.log");
  L.SetSection("TMainForm.FormShow");
  // A standard library exception is named by its demangled type.
  EXPECT_EQ(L.LogException(std::runtime_error("plain"), nullptr, When), Dir.Path() + "/vx.log");
  const std::string Expected =
      "Application Error at 09:41 am on 05/01/26\r\nSection: TDM.Logon\r\nException Class: EConvertError\r\n"
      "Exception Message: bad number\r\n" +
      Rule +
      "\r\n"
      "Application Error at 09:41 am on 05/01/26\r\nSection: TMainForm.FormShow\r\n"
      "Exception Class: std::runtime_error\r\nException Message: plain\r\n" +
      Rule + "\r\n";
  // Both reports sit back to back in call order, each ending with the separator and CR LF.
  EXPECT_EQ(ReadFileBytes(Dir.Path() + "/vx.log"), Expected);
}

// A log whose last line has no line end (edited by hand, or cut short): the report starts on a
// line of its own after it, and what the log held stays as it was.
TEST(ErrorLogTest, AReportStartsOnALineOfItsOwnAfterAnyOldLastLine) {
  // Between is what must be inserted so that the report starts a new line. It is empty when the
  // old content already ends a line or is empty.
  const struct {
    const char* What;
    std::string Old, Between;
  } Cases[] = {
      {"an empty log", "", ""},
      {"a last line with its end", "notatka\r\n", ""},
      {"a last line without its end", "notatka nauczyciela", "\r\n"},
      {"a last line ended by a carriage return only", "notatka\r", "\n"},
      {"a last line ended by a line feed only", "notatka\n", ""},
  };
  const TDateTime When = EncodeDate(2026, 5, 1) + EncodeTime(0, 5, 0, 0);
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.What);
    TTempDir Dir;
    // A fresh folder per case, so each case sees only its own old content.
    const std::string Log = Dir.Write("vx.log", C.Old);
    TfmELogger L;
    L.SetLogFolder(Dir.Path());
    L.SetFileName("vx.log");
    L.SetSection("TDM.Open");
    L.LogException(EConvertError("bad number"), nullptr, When);
    EXPECT_EQ(ReadFileBytes(Log), C.Old + C.Between +
                                      "Application Error at 12:05 am on 05/01/26\r\nSection: TDM.Open\r\n"
                                      "Exception Class: EConvertError\r\nException Message: bad number\r\n" +
                                      Rule + "\r\n");
  }
}

TEST(ErrorLogTest, UnwritableLogFolderFallsBackToTheStateFolder) {
  TTempDir Dir;
  // A plain file where the log folder should be: nothing can be written below it, not even by root.
  const std::string Locked = Dir.Write("program", "not a folder");
  const std::string State = Dir.Path() + "/state";
  const char* Old = std::getenv("XDG_STATE_HOME");
  const std::string Saved = Old ? Old : "";
  setenv("XDG_STATE_HOME", State.c_str(), 1);
  TfmELogger L;
  L.SetLogFolder(Locked);
  L.SetFileName("vx.log");
  // Taken before writing. It must name the same file that LogException then writes.
  const std::string Predicted = L.ReportPath();
  const std::string Written = L.LogException(Exception("boom"), nullptr, EncodeDate(2026, 5, 1));
  // Restored before the checks, so a failure cannot leave the environment changed for later tests.
  if (Old)
    setenv("XDG_STATE_HOME", Saved.c_str(), 1);
  else
    unsetenv("XDG_STATE_HOME");
  EXPECT_EQ(Written, State + "/vx/vx.log");
  EXPECT_EQ(Predicted, Written);
  EXPECT_NE(ReadFileBytes(Written).find("Exception Message: boom\r\n"), std::string::npos);
}

TEST(ErrorLogTest, HandlerShowsTheWindowLogsTheNotesAndTerminates) {
  TTempDir Dir;
  // The same scenario runs with and without terminate-after-logging.
  for (bool Terminate : {true, false}) {
    SCOPED_TRACE(Terminate ? "terminate after logging" : "keep running");
    TfmELogger L;
    L.SetLogFolder(Dir.Path());
    L.SetFileName("h.log");
    L.SetTerminateAfterLogging(Terminate);
    L.SetSection("TStdLessonForm.StartBtnClick");
    L.Clock = [] { return EncodeDate(2026, 11, 30) + EncodeTime(23, 59, 0, 0); };
    std::vector<std::string> Shown;
    L.ShowErrorWindow = [&](const std::string& ClassText, const std::string& Message,
                            const std::string& LogFile, TStrings* Notes) {
      Shown = {ClassText, Message, LogFile};
      // A handler that runs while the window is open (a timer) sets its own section and the
      // clock moves on; the report keeps the failing step and its time.
      L.SetSection("TMainForm.Timer1Timer");
      L.Clock = [] { return EncodeDate(2026, 12, 1); };
      Notes->Add(
          "Pisa\xB3"
          "em lekcj\xEA");
    };
    int Terminated = 0;
    L.OnTerminate = [&] { ++Terminated; };
    // Both rounds share one folder and file, so the log is removed to make each round's expected
    // bytes complete.
    std::remove((Dir.Path() + "/h.log").c_str());
    EXPECT_EQ(L.HandleException(nullptr, EInOutError("disk full")), Dir.Path() + "/h.log");
    EXPECT_EQ(Shown,
              (std::vector<std::string>{"Exception Class: EInOutError", "disk full", Dir.Path() + "/h.log"}));
    EXPECT_EQ(Terminated, Terminate ? 1 : 0);
    // The report shows 23:59 on 30 Nov 2026 and the original section, even though the stub window
    // changed both.
    EXPECT_EQ(ReadFileBytes(Dir.Path() + "/h.log"),
              "Application Error at 11:59 pm on 11/30/26\r\nSection: TStdLessonForm.StartBtnClick\r\n"
              "Exception Class: EInOutError\r\nException Message: disk full\r\n\r\nUser Notes:\r\n"
              "Pisa\xB3"
              "em lekcj\xEA\r\n" +
                  Rule + "\r\n");
  }
}

// A failure the program goes on without is in the log under the step that was running.
TEST(ErrorLogTest, LogAndContinueReportsUnderTheCurrentSection) {
  TTempDir Dir;
  // The global logger must already exist, since it is created before main.
  ASSERT_NE(ELogger, nullptr);
  const std::string Folder = ELogger->LogFolder();
  // Redirected to a temporary folder only for this call. It is restored before the file is
  // checked.
  ELogger->SetLogFolder(Dir.Path());
  SetErrorSection("TStatForm.FormShow");
  LogAndContinue(EConvertError("'x' is not a valid integer value"));
  ELogger->SetLogFolder(Folder);
  // The global logger's file name is kept, so the report is looked for under that name in the
  // temporary folder.
  EXPECT_NE(ReadFileBytes(Dir.Path() + "/" + ELogger->FileName())
                .find("\r\nSection: TStatForm.FormShow\r\nException Class: EConvertError\r\n"
                      "Exception Message: 'x' is not a valid integer value\r\n"),
            std::string::npos);
}

TEST(ErrorLogTest, GlobalLoggerIsNamedAfterTheProgram) {
  ASSERT_NE(ELogger, nullptr);
  // The folder is the program's folder and the name is the program's with ".log", so the log sits
  // beside the program.
  EXPECT_EQ(ELogger->LogPath(), ChangeFileExt(ProgramFileName(), ".log"));
  EXPECT_TRUE(ELogger->TerminateAfterLogging());
  SetErrorSection("TResultsForm.FormShow");
  EXPECT_EQ(ELogger->Section(), "TResultsForm.FormShow");
}

}  // namespace
