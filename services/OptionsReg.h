// The program's one settings store (the per-user INI file of TPrgReg): created by the main block
// before any form, freed after the message loop.
//
// Every setting the program keeps is declared once, in vx::setting below, with its section, key
// and default; the code reads and writes settings only through those declarations. A read falls
// back to the default when the store is missing, the value is absent, or (for a number or a
// switch) the text is not a number; a switch is true for any non-zero number. Values are stored as
// text: numbers in decimal, switches as "1" or "0".
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/core/inifiles.h"

extern TPrgReg* PrgReg;

// Creates the global store (naming the step for the error log first, since opening the file is
// the first thing that can fail at start-up) and returns it. A store that exists is replaced.
TPrgReg* CreatePrgReg();
// Frees the global store; PrgReg is nullptr afterwards.
void FreePrgReg();

// One setting: where it is stored and what it reads as when nothing usable is stored. Read and
// Write use the global store unless given another; Write is false when the value was not stored
// (no store, or the file could not be written).
struct TBoolSetting {
  std::string_view Section, Name;
  bool Default;
  bool Read(const TPrgReg* Reg = PrgReg) const;
  bool Write(bool Value, TPrgReg* Reg = PrgReg) const;
};

struct TIntSetting {
  std::string_view Section, Name;
  int32_t Default;
  int32_t Read(const TPrgReg* Reg = PrgReg) const;
  bool Write(int32_t Value, TPrgReg* Reg = PrgReg) const;
};

struct TStringSetting {
  std::string_view Section, Name;
  std::string_view Default;
  std::string Read(const TPrgReg* Reg = PrgReg) const;
  bool Write(const std::string& Value, TPrgReg* Reg = PrgReg) const;
};

namespace vx::setting {

inline constexpr std::string_view kDbOptions = "DbOptions";
inline constexpr std::string_view kOptions = "Options";

// The database: the folder beside the program, or a shared one named by DBPath.
inline constexpr TBoolSetting DBLocal{kDbOptions, "DBLocal", true};
inline constexpr TStringSetting DBPath{kDbOptions, "DBPath", "data"};

// The start: the student logged on last (stored at the close), the logon dialog, the tip of the day.
inline constexpr TIntSetting LastID_STUDENT{kOptions, "LastID_STUDENT", -1};
inline constexpr TIntSetting LastID_GROUP{kOptions, "LastID_GROUP", -1};
inline constexpr TBoolSetting ShowLogonAtStartup{kOptions, "ShowLogonAtStartup", true};
inline constexpr TBoolSetting ShowHintAtStartup{kOptions, "ShowHintAtStartup", true};
inline constexpr TIntSetting HintNumber{kOptions, "HintNumber", 0};

// The keyboard picture: the layout's index in the layout list, and its finger colouring.
inline constexpr TIntSetting Keyboard{kOptions, "Keyboard", 0};
inline constexpr TBoolSetting KeybHints{kOptions, "KeybHints", false};

// The typing table's colours (0x00BBGGRR) and font.
inline constexpr TIntSetting BcgColor{kOptions, "BcgColor", 0xFFFFFF};  // white
inline constexpr TIntSetting TmpColor{kOptions, "TmpColor", 0};         // black
inline constexpr TIntSetting ErrColor{kOptions, "ErrColor", 0xFF};      // red
inline constexpr TIntSetting CorColor{kOptions, "CorColor", 0x800000};  // navy
inline constexpr TStringSetting LessonFont{kOptions, "LessonFont", "Courier New"};
inline constexpr TBoolSetting LessonFontBold{kOptions, "LessonFontBold", false};
inline constexpr TIntSetting LessonFontSize{kOptions, "LessonFontSize", 10};

// How the typing table scrolls (1 a line, 2 a page, 3 a page less one line), which key ends a
// line (1 Enter, 2 the blank, 3 either), whether backspace corrects and whether a wrong key holds
// the cursor.
inline constexpr TIntSetting ScrollStyle{kOptions, "ScrollStyle", 2};
inline constexpr TIntSetting EndLineMode{kOptions, "EndLineMode", 1};
inline constexpr TBoolSetting UseBackspace{kOptions, "UseBackspace", true};
inline constexpr TBoolSetting WaitForCorrect{kOptions, "WaitForCorrect", false};

// The lesson's sounds; the machine type (1 the old typewriter, 2 the electronic one) picks the files.
inline constexpr TBoolSetting SoundOn{kOptions, "SoundOn", true};
inline constexpr TBoolSetting SoundKeyOn{kOptions, "SoundKeyOn", true};
inline constexpr TBoolSetting SoundErrorOn{kOptions, "SoundErrorOn", true};
inline constexpr TBoolSetting SoundMetronomOn{kOptions, "SoundMetronomOn", true};
inline constexpr TIntSetting SoundMachineType{kOptions, "SoundMachineType", 1};

// The lesson's metronome (beats per minute) and the seconds without a key before the clock pauses.
inline constexpr TBoolSetting Metronom{kOptions, "Metronom", false};
inline constexpr TIntSetting MetronomSpeed{kOptions, "MetronomSpeed", 120};
inline constexpr TIntSetting MetronomFrq{kOptions, "MetronomFrq", 125};
inline constexpr TIntSetting Autopause{kOptions, "Autopause", 5};

// A setting of the table above as text: its default as the store would hold it.
struct TSettingEntry {
  std::string_view Section, Name;
  std::string DefaultText;
};
// Every setting above, in the order above.
const std::vector<TSettingEntry>& All();

}  // namespace vx::setting
