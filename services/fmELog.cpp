/*
 * Builds error reports, appends them to a log file, and serves as the application's exception
 * handler. HandleException takes the class, message, section and time first, then shows the notes
 * window, and builds the report through the static BuildSectionReport. AppendReport tries LogPath,
 * then FallbackLogPath, then standard error. A static holder creates the program's logger before
 * main and publishes it in ELogger. SetErrorSection and LogAndContinue reach the logger through
 * that pointer and do nothing while it is null.
 */
#include "services/fmELog.h"

#include <cxxabi.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <typeinfo>

#include "platform/core/datetime.h"
#include "platform/core/fileutils.h"

// Clock starts as Now, so reports carry the real time unless a caller swaps in a fixed clock.
TfmELogger::TfmELogger(TComponent* AOwner) : TComponent(AOwner), Clock([] { return Now(); }) {}

void TfmELogger::BuildReport(TStrings* Report, TDateTime When, const std::string& ExceptionClass,
                             const std::string& ExceptionMessage, const TStrings* Notes) const {
  // The report carries whatever section is set at the moment of the call.
  BuildSectionReport(Report, When, FSection, ExceptionClass, ExceptionMessage, Notes);
}

void TfmELogger::BuildSectionReport(TStrings* Report, TDateTime When, const std::string& Section,
                                    const std::string& ExceptionClass, const std::string& ExceptionMessage,
                                    const TStrings* Notes) {
  // A copy, so forcing the separators never changes the program's shared format settings.
  TFormatSettings FS = FormatSettings;
  FS.DateSeparator = '/';
  FS.TimeSeparator = ':';
  // For 14:07 on 10 Dec 2026 this gives "Application Error at 02:07 pm on 12/10/26".
  Report->Add("Application Error at " + FormatDateTime("hh:nn am/pm", When, FS) + " on " +
              FormatDateTime("mm/dd/yy", When, FS));
  Report->Add("Section: " + Section);
  Report->Add("Exception Class: " + ExceptionClass);
  Report->Add("Exception Message: " + ExceptionMessage);
  // Notes are judged by their trimmed text, so a list holding only "" and "  " counts as no notes,
  // and the notes block is left out.
  if (Notes && !Trim(Notes->Text()).empty()) {
    Report->Add("");
    Report->Add("User Notes:");
    Report->AddStrings(Notes);
  }
  Report->Add(std::string(79, '='));
}

std::string TfmELogger::LogPath() const {
  // An empty LogFolder means the folder of the running program.
  const std::string Folder = FLogFolder.empty() ? ExtractFilePath(ProgramFileName()) : FLogFolder;
  return IncludeTrailingPathDelimiter(Folder) + FFileName;
}

std::string TfmELogger::FallbackLogPath() const {
  // The user's state folder, then "vx", then the same file name as the primary log.
  return JoinPath(JoinPath(UserStateDir(), "vx"), FFileName);
}

namespace {
// Appends Text to the file, creating it when missing; false when that fails.
bool AppendToFile(const std::string& Path, const std::string& Text) {
  try {
    // Missing folders are created first. A plain file standing where the folder should be makes
    // this fail, and false sends AppendReport on to the next place.
    if (!DirectoryExists(ExtractFileDir(Path)) && !ForceDirectories(ExtractFileDir(Path))) return false;
    std::unique_ptr<TFileStream> F;
    std::string LineEnd;
    if (FileExists(Path)) {
      F = std::make_unique<TFileStream>(Path, fmOpenReadWrite | fmShareDenyWrite);
      // A report starts on a line of its own, also after an old last line without its end (a log
      // edited by hand, or cut short).
      if (F->Size() > 0) {
        // Starting with '\n' means an unreadable last byte is treated as an already ended line.
        char Last = '\n';
        F->Seek(-1, soFromEnd);
        F->Read(&Last, 1);
        // Last byte 'a' gives "\r\n", last byte '\r' gives "\n", and '\n' gives nothing, so no
        // empty line is ever added.
        if (Last != '\n') LineEnd = Last == '\r' ? "\n" : "\r\n";
      }
      F->Seek(0, soFromEnd);
    } else {
      F = std::make_unique<TFileStream>(Path, fmCreate);
    }
    F->WriteString(LineEnd + Text);
    return true;
  } catch (const std::exception&) {
    return false;
  }
}
}  // namespace

std::string TfmELogger::AppendReport(const TStrings* Report) const {
  const std::string Text = Report->Text();
  const std::string Primary = LogPath();
  // The first place that takes the whole report is returned. The fallback is tried only when the
  // primary fails.
  if (AppendToFile(Primary, Text)) return Primary;
  const std::string Fallback = FallbackLogPath();
  if (AppendToFile(Fallback, Text)) return Fallback;
  std::fwrite(Text.data(), 1, Text.size(), stderr);
  return std::string();
}

std::string TfmELogger::ExceptionClassName(const std::exception& E) {
  // Our own exceptions report their ClassName. Other types report the demangled C++ name, such as
  // std::runtime_error, or the raw typeid name when demangling fails.
  if (const auto* Ours = dynamic_cast<const Exception*>(&E)) return Ours->ClassName();
  int Status = 0;
  std::unique_ptr<char, void (*)(void*)> Name(
      abi::__cxa_demangle(typeid(E).name(), nullptr, nullptr, &Status), std::free);
  return Status == 0 && Name ? std::string(Name.get()) : std::string(typeid(E).name());
}

std::string TfmELogger::LogException(const std::exception& E, const TStrings* Notes, TDateTime When) const {
  TStringList Report;
  const auto* Ours = dynamic_cast<const Exception*>(&E);
  BuildReport(&Report, When, ExceptionClassName(E), Ours ? Ours->Message() : std::string(E.what()), Notes);
  return AppendReport(&Report);
}

std::string TfmELogger::ReportPath() const {
  const std::string Primary = LogPath();
  const std::string Os = ToOsPath(Primary);
  // Predicts without writing. An existing log must be writable, and otherwise its folder must
  // allow creating files (write and search).
  const bool Writable = FileExists(Primary)
                            ? access(Os.c_str(), W_OK) == 0
                            : access(ToOsPath(ExtractFileDir(Primary)).c_str(), W_OK | X_OK) == 0;
  return Writable ? Primary : FallbackLogPath();
}

std::string TfmELogger::HandleException(TObject* Sender, const std::exception& E) {
  (void)Sender;
  const auto* Ours = dynamic_cast<const Exception*>(&E);
  const std::string Class = ExceptionClassName(E);
  const std::string Message = Ours ? Ours->Message() : std::string(E.what());
  // The section and time are those of the failure: while the error window is open, other handlers
  // (a timer, a second failure) may run and set sections of their own.
  const std::string Section = FSection;
  const TDateTime When = Clock ? Clock() : Now();
  TStringList Notes;
  // With no window set, Notes stays empty and the report has no notes block.
  if (ShowErrorWindow) ShowErrorWindow("Exception Class: " + Class, Message, ReportPath(), &Notes);
  TStringList Report;
  BuildSectionReport(&Report, When, Section, Class, Message, &Notes);
  const std::string Written = AppendReport(&Report);
  // Ending the program needs both the flag and the hook. Either one missing leaves the loop
  // running.
  if (FTerminate && OnTerminate) OnTerminate();
  return Written;
}

namespace {
// Lives at namespace scope, so the logger exists before main and is destroyed after it.
struct TGlobalLogger {
  std::unique_ptr<TfmELogger> Logger = std::make_unique<TfmELogger>();
  TGlobalLogger() {
    Logger->SetLogFolder(ExtractFilePath(ProgramFileName()));
    Logger->SetFileName(ChangeFileExt(ExtractFileName(ProgramFileName()), ".log"));
    Logger->SetTerminateAfterLogging(true);
    ELogger = Logger.get();
  }
  ~TGlobalLogger() { ELogger = nullptr; }
};
}  // namespace

// Constant-initialized before any dynamic initialization, so GlobalLogger's constructor can set it
// safely, and its destructor clears it at exit.
TfmELogger* ELogger = nullptr;
static TGlobalLogger GlobalLogger;

void SetErrorSection(const std::string& Section) {
  if (ELogger) ELogger->SetSection(Section);
}

void LogAndContinue(const std::exception& E) noexcept {
  try {
    // The line goes to standard error first, so the failure is seen even when logging then fails
    // or no logger exists.
    std::fprintf(stderr, "vx: %s: %s\n", TfmELogger::ExceptionClassName(E).c_str(), E.what());
    if (ELogger) ELogger->LogException(E, nullptr, ELogger->Clock ? ELogger->Clock() : Now());
  } catch (const std::exception&) {
    // Only memory can run out here, and the failure is on standard error already.
  }
}
