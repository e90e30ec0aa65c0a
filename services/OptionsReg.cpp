/*
 * Keeps the one global settings store and gives each declared setting a typed Read and Write
 * through it. With no store, a read falls back to the setting's default and a write reports false.
 * All() turns every declaration into a section, key and default-as-stored-text row, built once on
 * first use.
 */
#include "services/OptionsReg.h"

#include "platform/core/sysutils.h"
#include "services/fmELog.h"

// Null until CreatePrgReg runs. Every setting's Read and Write use this pointer when no store is
// passed.
TPrgReg* PrgReg = nullptr;

TPrgReg* CreatePrgReg() {
  SetErrorSection("TPrgReg.Create");
  // Freeing first makes a repeated call replace the earlier store instead of keeping two.
  FreePrgReg();
  PrgReg = new TPrgReg();
  return PrgReg;
}

void FreePrgReg() {
  delete PrgReg;
  PrgReg = nullptr;
}

bool TBoolSetting::Read(const TPrgReg* Reg) const {
  // Settings can be read before the store exists or after it is freed; they then give their
  // declared defaults.
  return Reg ? Reg->ReadBool(Section, Name, Default) : Default;
}

bool TBoolSetting::Write(bool Value, TPrgReg* Reg) const {
  // Short-circuits, so with no store nothing is written and the result is false.
  return Reg && Reg->WriteBool(Section, Name, Value);
}

int32_t TIntSetting::Read(const TPrgReg* Reg) const {
  return Reg ? Reg->ReadInteger(Section, Name, Default) : Default;
}

bool TIntSetting::Write(int32_t Value, TPrgReg* Reg) const {
  return Reg && Reg->WriteInteger(Section, Name, Value);
}

std::string TStringSetting::Read(const TPrgReg* Reg) const {
  // The default is made a std::string once, so both branches return the same text.
  const std::string D(Default);
  return Reg ? Reg->ReadString(Section, Name, D) : D;
}

bool TStringSetting::Write(const std::string& Value, TPrgReg* Reg) const {
  return Reg && Reg->WriteString(Section, Name, Value);
}

namespace vx::setting {

namespace {
TSettingEntry Entry(const TBoolSetting& S) {
  // A switch's default is written the way the store holds switches, "1" or "0".
  return {S.Section, S.Name, S.Default ? "1" : "0"};
}
TSettingEntry Entry(const TIntSetting& S) {
  return {S.Section, S.Name, IntToStr(S.Default)};
}
TSettingEntry Entry(const TStringSetting& S) {
  return {S.Section, S.Name, std::string(S.Default)};
}
}  // namespace

const std::vector<TSettingEntry>& All() {
  // A function-local static, built on the first call and reused after. The rows keep the order of
  // the declarations.
  static const std::vector<TSettingEntry> Table = {
      Entry(DBLocal),
      Entry(DBPath),
      Entry(LastID_STUDENT),
      Entry(LastID_GROUP),
      Entry(ShowLogonAtStartup),
      Entry(ShowHintAtStartup),
      Entry(HintNumber),
      Entry(Keyboard),
      Entry(KeybHints),
      Entry(BcgColor),
      Entry(TmpColor),
      Entry(ErrColor),
      Entry(CorColor),
      Entry(LessonFont),
      Entry(LessonFontBold),
      Entry(LessonFontSize),
      Entry(ScrollStyle),
      Entry(EndLineMode),
      Entry(UseBackspace),
      Entry(WaitForCorrect),
      Entry(SoundOn),
      Entry(SoundKeyOn),
      Entry(SoundErrorOn),
      Entry(SoundMetronomOn),
      Entry(SoundMachineType),
      Entry(Metronom),
      Entry(MetronomSpeed),
      Entry(MetronomFrq),
      Entry(Autopause),
  };
  return Table;
}

}  // namespace vx::setting
