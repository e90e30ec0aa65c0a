#include "platform/core/inifiles.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <unordered_map>

#include "platform/core/cp1250.h"
#include "platform/core/filereplace.h"
#include "platform/core/fileutils.h"
#include "platform/core/sysutils.h"

// ---- TIniData ---------------------------------------------------------------------------------------
namespace {

// Names as the INI file compares them: without regard to case, CP1250 letters included.
struct TNameHash {
  std::size_t operator()(const std::string& S) const { return AnsiTextHash(S); }
};
struct TNameEqual {
  bool operator()(const std::string& A, const std::string& B) const { return AnsiSameText(A, B); }
};

// The names of one section's entries, found by their hash in a flat table of entry numbers (open
// addressing): a line looks at one slot of a flat array, mostly, and compares names only where
// the full hashes agree; no name is copied or allocated for it. A node-based hash set costs a
// few cache misses and an allocation per name, which made reading half a million keys take
// about four times as long per key as reading ten thousand.
class TNameIndex {
 public:
  // True when Entries has no entry named Name; the name is then taken as that of the entry
  // Entries will get next.
  bool Insert(const std::vector<TIniData::Entry>& Entries, const std::string& Name) {
    if ((FUsed + 1) * 2 > FSlots.size()) Grow();
    const std::uint64_t hash = AnsiTextHash(Name);
    const std::size_t mask = FSlots.size() - 1;
    for (std::size_t i = hash & mask;; i = (i + 1) & mask) {
      TSlot& s = FSlots[i];
      if (s.Entry == 0) {
        s = TSlot{hash, Entries.size() + 1};
        ++FUsed;
        return true;
      }
      if (s.Hash == hash && AnsiSameText(Entries[s.Entry - 1].Name, Name)) return false;
    }
  }

 private:
  struct TSlot {
    std::uint64_t Hash = 0;
    std::size_t Entry = 0;  // the entry's number + 1; 0 for a free slot
  };
  void Grow() {
    std::vector<TSlot> old(std::max<std::size_t>(16, FSlots.size() * 2));
    old.swap(FSlots);
    const std::size_t mask = FSlots.size() - 1;
    for (const TSlot& s : old) {
      if (s.Entry == 0) continue;
      std::size_t i = s.Hash & mask;
      while (FSlots[i].Entry != 0) i = (i + 1) & mask;
      FSlots[i] = s;
    }
  }
  std::vector<TSlot> FSlots;
  std::size_t FUsed = 0;
};

}  // namespace

void TIniData::Parse(const TStrings* Lines) {
  FSections.clear();
  // Every line looks up its section and name once in a hash of the names seen so far, so a file
  // of many keys is read in time proportional to its size.
  std::unordered_map<std::string, std::size_t, TNameHash, TNameEqual> sectionIndex;
  std::vector<TNameIndex> names;  // per section, the names it holds
  std::size_t cur = 0;
  bool inSection = false;
  for (int i = 0; i < Lines->Count(); ++i) {
    const std::string line = Trim(Lines->Strings(i));
    if (line.empty() || line[0] == ';') continue;
    if (line[0] == '[') {
      const std::size_t close = line.find(']');
      std::string name = Trim(line.substr(1, close == std::string::npos ? std::string::npos : close - 1));
      const auto [it, added] = sectionIndex.try_emplace(name, FSections.size());
      if (added) {
        FSections.push_back(Section{std::move(name), {}});
        names.emplace_back();
      }
      cur = it->second;  // a section that appears again continues the first one
      inSection = true;
      continue;
    }
    const std::size_t eq = line.find('=');
    if (!inSection || eq == std::string::npos) continue;
    std::string name = Trim(line.substr(0, eq));
    std::vector<Entry>& entries = FSections[cur].Entries;
    if (!names[cur].Insert(entries, name)) continue;  // the first one counts
    entries.push_back(Entry{std::move(name), Trim(line.substr(eq + 1))});
  }
}

void TIniData::Save(TStrings* Lines) const {
  Lines->BeginUpdate();
  Lines->Clear();
  for (std::size_t s = 0; s < FSections.size(); ++s) {
    if (s) Lines->Add("");
    Lines->Add("[" + FSections[s].Name + "]");
    for (const Entry& e : FSections[s].Entries) Lines->Add(e.Name + "=" + e.Value);
  }
  Lines->EndUpdate();
}

TIniData::Section* TIniData::FindSection(std::string_view Name) {
  for (Section& s : FSections)
    if (AnsiSameText(s.Name, Name)) return &s;
  return nullptr;
}

const TIniData::Section* TIniData::FindSection(std::string_view Name) const {
  for (const Section& s : FSections)
    if (AnsiSameText(s.Name, Name)) return &s;
  return nullptr;
}

TIniData::Section& TIniData::AddSection(std::string_view Name) {
  if (Section* s = FindSection(Name)) return *s;
  FSections.push_back(Section{std::string(Name), {}});
  return FSections.back();
}

TIniData::Entry* TIniData::FindEntry(Section& S, std::string_view Name) {
  for (Entry& e : S.Entries)
    if (AnsiSameText(e.Name, Name)) return &e;
  return nullptr;
}

const TIniData::Entry* TIniData::FindEntry(const Section& S, std::string_view Name) {
  for (const Entry& e : S.Entries)
    if (AnsiSameText(e.Name, Name)) return &e;
  return nullptr;
}

void TIniData::SetValue(std::string_view SectionName, std::string_view Name, const std::string& Value) {
  Section& s = AddSection(SectionName);
  if (Entry* e = FindEntry(s, Name))
    e->Value = Value;
  else
    s.Entries.push_back(Entry{std::string(Name), Value});
}

bool TIniData::DeleteKey(std::string_view SectionName, std::string_view Name) {
  Section* s = FindSection(SectionName);
  if (!s) return false;
  for (auto it = s->Entries.begin(); it != s->Entries.end(); ++it)
    if (AnsiSameText(it->Name, Name)) {
      s->Entries.erase(it);
      return true;
    }
  return false;
}

bool TIniData::EraseSection(std::string_view SectionName) {
  for (auto it = FSections.begin(); it != FSections.end(); ++it)
    if (AnsiSameText(it->Name, SectionName)) {
      FSections.erase(it);
      return true;
    }
  return false;
}

// ---- TMemIniFile ------------------------------------------------------------------------------------
TMemIniFile::TMemIniFile(const std::string& FileName) : FFileName(FileName) {
  if (FileExists(FileName)) {
    TStringList l;
    l.LoadFromFile(FileName);
    FData.Parse(&l);
  }
}

void TMemIniFile::SetStrings(const TStrings* List) {
  FData.Parse(List);
}
void TMemIniFile::GetStrings(TStrings* List) const {
  FData.Save(List);
}

std::string TMemIniFile::ReadString(std::string_view Section, std::string_view Ident,
                                    const std::string& Default) const {
  const TIniData::Section* s = FData.FindSection(Section);
  const TIniData::Entry* e = s ? TIniData::FindEntry(*s, Ident) : nullptr;
  return e ? e->Value : Default;
}

int32_t TMemIniFile::ReadInteger(std::string_view Section, std::string_view Ident, int32_t Default) const {
  return StrToIntDef(ReadString(Section, Ident, ""), Default);
}

bool TMemIniFile::ReadBool(std::string_view Section, std::string_view Ident, bool Default) const {
  return ReadInteger(Section, Ident, Default ? 1 : 0) != 0;
}

double TMemIniFile::ReadFloat(std::string_view Section, std::string_view Ident, double Default) const {
  return StrToFloatDef(ReadString(Section, Ident, ""), Default);
}

void TMemIniFile::WriteString(std::string_view Section, std::string_view Ident, const std::string& Value) {
  FData.SetValue(Section, Ident, Value);
}
void TMemIniFile::WriteInteger(std::string_view Section, std::string_view Ident, int32_t Value) {
  WriteString(Section, Ident, IntToStr(Value));
}
void TMemIniFile::WriteBool(std::string_view Section, std::string_view Ident, bool Value) {
  WriteString(Section, Ident, Value ? "1" : "0");
}
void TMemIniFile::WriteFloat(std::string_view Section, std::string_view Ident, double Value) {
  WriteString(Section, Ident, FloatToStr(Value));
}

void TMemIniFile::ReadSection(std::string_view Section, TStrings* Strings) const {
  Strings->BeginUpdate();
  Strings->Clear();
  if (const TIniData::Section* s = FData.FindSection(Section))
    for (const auto& e : s->Entries) Strings->Add(e.Name);
  Strings->EndUpdate();
}

void TMemIniFile::ReadSections(TStrings* Strings) const {
  Strings->BeginUpdate();
  Strings->Clear();
  for (const auto& s : FData.Sections()) Strings->Add(s.Name);
  Strings->EndUpdate();
}

void TMemIniFile::ReadSectionValues(std::string_view Section, TStrings* Strings) const {
  Strings->BeginUpdate();
  Strings->Clear();
  if (const TIniData::Section* s = FData.FindSection(Section))
    for (const auto& e : s->Entries) Strings->Add(e.Name + "=" + e.Value);
  Strings->EndUpdate();
}

bool TMemIniFile::SectionExists(std::string_view Section) const {
  return FData.FindSection(Section) != nullptr;
}

bool TMemIniFile::ValueExists(std::string_view Section, std::string_view Ident) const {
  const TIniData::Section* s = FData.FindSection(Section);
  return s && TIniData::FindEntry(*s, Ident);
}

void TMemIniFile::EraseSection(std::string_view Section) {
  FData.EraseSection(Section);
}
void TMemIniFile::DeleteKey(std::string_view Section, std::string_view Ident) {
  FData.DeleteKey(Section, Ident);
}

void TMemIniFile::UpdateFile() {
  TStringList l;
  FData.Save(&l);
  if (!WriteFileDurably(ToOsPath(FFileName), l.Text()))
    throw EFCreateError("Cannot create file \"" + FFileName + "\". " + std::strerror(errno));
}

// ---- TPrgReg ----------------------------------------------------------------------------------------
namespace {

std::string OneLine(std::string S) {
  for (char& c : S)
    if (c == '\r' || c == '\n') c = ' ';
  return S;
}

bool NeedsQuotes(const std::string& V) {
  if (V.empty()) return false;
  if (static_cast<unsigned char>(V.front()) <= ' ' || static_cast<unsigned char>(V.back()) <= ' ')
    return true;
  return V.size() >= 2 && V.front() == '"' && V.back() == '"';
}

// What reading the settings file found.
enum class TSettingsRead { Read, Missing, TooBig, Unreadable };

// Reads the settings file into Data. Missing: nothing is there (so nothing can be lost by writing
// one). TooBig: a regular file above MaxSize, left unread. Unreadable: something is there that
// cannot be read as a file: no permission, a folder, a pipe or device, a read error; Problem gets
// the system's words. Data is empty unless the file was read.
TSettingsRead ReadSettingsFile(const std::string& OsFileName, std::uint64_t MaxSize, std::string& Data,
                               std::string& Problem) {
  Data.clear();
  Problem.clear();
  // Non-blocking, so a FIFO in the file's place cannot hold the start until someone writes to it.
  const int fd = ::open(OsFileName.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) {
    const int e = errno;
    if (e == ENOENT || e == ENOTDIR) return TSettingsRead::Missing;
    Problem = std::strerror(e);
    return TSettingsRead::Unreadable;
  }
  TSettingsRead result = TSettingsRead::Read;
  struct stat st;
  if (::fstat(fd, &st) != 0) {
    Problem = std::strerror(errno);
    result = TSettingsRead::Unreadable;
  } else if (!S_ISREG(st.st_mode)) {
    Problem = S_ISDIR(st.st_mode) ? "a folder, not a file" : "not a regular file";
    result = TSettingsRead::Unreadable;
  } else if (static_cast<std::uint64_t>(st.st_size) > MaxSize) {
    result = TSettingsRead::TooBig;
  } else {
    char buf[65536];
    for (;;) {
      const ssize_t n = ::read(fd, buf, sizeof buf);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) {
        Problem = std::strerror(errno);
        result = TSettingsRead::Unreadable;
        break;
      }
      if (n == 0) break;
      Data.append(buf, static_cast<std::size_t>(n));
      // A file that grows while it is read is cut at the bound as well.
      if (Data.size() > MaxSize) {
        result = TSettingsRead::TooBig;
        break;
      }
    }
  }
  ::close(fd);
  if (result != TSettingsRead::Read) Data.clear();
  return result;
}

}  // namespace

std::string TPrgReg::DefaultFileName() {
  const char* xdg = std::getenv("XDG_CONFIG_HOME");
  std::string base;
  if (xdg && *xdg) {
    base = xdg;
  } else {
    const char* home = std::getenv("HOME");
    std::string h = home && *home ? home : "";
    if (h.empty())
      if (const passwd* pw = ::getpwuid(::geteuid()); pw && pw->pw_dir) h = pw->pw_dir;
    base = h + "/.config";
  }
  while (base.size() > 1 && base.back() == '/') base.pop_back();
  return base + "/Velmora/VX2.ini";
}

TPrgReg::TPrgReg() : TPrgReg(DefaultFileName()) {}

TPrgReg::TPrgReg(const std::string& OsFileName) : FFileName(OsFileName) {
  Reload();
}

void TPrgReg::Reload() {
  Load(false);
}

bool TPrgReg::Load(bool KeepWhenHeldBack) {
  std::string raw;
  const TSettingsRead r = ReadSettingsFile(FFileName, kMaxSettingsFileSize, raw, FReadProblem);
  FTooBig = r == TSettingsRead::TooBig;
  FUnreadable = r == TSettingsRead::Unreadable;
  if (HeldBack() && KeepWhenHeldBack) return false;
  TStringList utf8Lines;
  utf8Lines.SetText(raw);
  TStringList lines;
  for (int i = 0; i < utf8Lines.Count(); ++i) {
    const std::string l = utf8Lines.Strings(i);
    lines.Add(IsValidUtf8(l) ? Utf8ToCp1250(l) : l);
  }
  FData.Parse(&lines);
  for (auto& s : FData.Sections())
    for (auto& e : s.Entries)
      if (e.Value.size() >= 2 && e.Value.front() == '"' && e.Value.back() == '"')
        e.Value = e.Value.substr(1, e.Value.size() - 2);
  for (const TChange& c : FUnsaved) Apply(c);
  return !HeldBack();
}

std::string TPrgReg::ReadString(std::string_view Section, std::string_view Name,
                                const std::string& Default) const {
  const TIniData::Section* s = FData.FindSection(Section);
  const TIniData::Entry* e = s ? TIniData::FindEntry(*s, Name) : nullptr;
  return e ? e->Value : Default;
}

int32_t TPrgReg::ReadInteger(std::string_view Section, std::string_view Name, int32_t Default) const {
  return StrToIntDef(ReadString(Section, Name, ""), Default);
}

bool TPrgReg::ReadBool(std::string_view Section, std::string_view Name, bool Default) const {
  return ReadInteger(Section, Name, Default ? 1 : 0) != 0;
}

bool TPrgReg::ValueExists(std::string_view Section, std::string_view Name) const {
  const TIniData::Section* s = FData.FindSection(Section);
  return s && TIniData::FindEntry(*s, Name);
}

bool TPrgReg::WriteString(std::string_view Section, std::string_view Name, const std::string& Value) {
  return Store({OneLine(std::string(Section)), OneLine(std::string(Name)), false, OneLine(Value)});
}

bool TPrgReg::WriteInteger(std::string_view Section, std::string_view Name, int32_t Value) {
  return WriteString(Section, Name, IntToStr(Value));
}

bool TPrgReg::WriteBool(std::string_view Section, std::string_view Name, bool Value) {
  return WriteString(Section, Name, Value ? "1" : "0");
}

bool TPrgReg::DeleteKey(std::string_view Section, std::string_view Name) {
  return Store({std::string(Section), std::string(Name), true, ""});
}

void TPrgReg::Apply(const TChange& C) {
  if (C.Deleted)
    FData.DeleteKey(C.Section, C.Name);
  else
    FData.SetValue(C.Section, C.Name, C.Value);
}

bool TPrgReg::Store(TChange C) {
  // What refuses the write is asked before anything is made beside the file: a file held back (its
  // values are never replaced by the little this run knows), one that may not be replaced (made
  // read-only, a link loop, a link into a missing folder).
  bool Stored = false;
  if (Load(true)) {
    if (C.Deleted && !ValueExists(C.Section, C.Name)) return true;  // nothing to delete
    TFileReplacement File;
    if (MakeFileFolder(FFileName) && File.Open(FFileName, 0600)) {
      // No other copy replaces the file between this reload and the rename, so none of its values
      // is put back to an older one by this write.
      const TReplaceLock Lock(FFileName);
      if (Load(true)) {
        Apply(C);
        Stored = File.Write(Text()) && File.Commit();
      }
    }
  }
  if (Stored) {
    FUnsaved.clear();  // they went into the file with this one
    return true;
  }
  Apply(C);
  std::erase_if(FUnsaved, [&C](const TChange& U) {
    return AnsiSameText(U.Section, C.Section) && AnsiSameText(U.Name, C.Name);
  });
  FUnsaved.push_back(std::move(C));
  return false;
}

std::string TPrgReg::Text() const {
  std::string out;
  bool first = true;
  for (const auto& s : FData.Sections()) {
    if (!first) out += '\n';
    first = false;
    out += Cp1250ToUtf8("[" + s.Name + "]") + "\n";
    for (const auto& e : s.Entries) {
      const std::string v = NeedsQuotes(e.Value) ? "\"" + e.Value + "\"" : e.Value;
      out += Cp1250ToUtf8(e.Name + "=" + v) + "\n";
    }
  }
  return out;
}
