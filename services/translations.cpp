/*
 * Serves the message table from a string list of id=text lines. Lookups return a line's value,
 * falling back to the key, and the Fmt variants use that text as a Format pattern. The free
 * Translate functions go through a global pointer that a static holder sets during dynamic
 * initialisation and clears in its destructor, so calls before or after that span get the key
 * back.
 */
#include "services/translations.h"

#include <memory>

void TTranslations::LoadFromStream(TStream* Stream) {
  FLines.LoadFromStream(Stream);
}

void TTranslations::Lookup(const std::string& Key, std::string& Value) const {
  Value = FLines.Values(Key);
  if (!Key.empty() && Value.empty()) Value = Key;
}

std::string TTranslations::Lookup(const std::string& Key) const {
  std::string V;
  Lookup(Key, V);
  return V;
}

void TTranslations::LookupFmt(const std::string& Key, std::initializer_list<FormatArg> Args,
                              std::string& Value) const {
  Value = Format(Lookup(Key), Args);
}

std::string TTranslations::LookupFmt(const std::string& Key, std::initializer_list<FormatArg> Args) const {
  std::string V;
  LookupFmt(Key, Args, V);
  return V;
}

namespace {
// Owns the global table for the life of the process.
struct TGlobalTable {
  std::unique_ptr<TTranslations> Table = std::make_unique<TTranslations>();
  TGlobalTable() { Translations = Table.get(); }
  ~TGlobalTable() { Translations = nullptr; }
};
}  // namespace

// A pointer with a constant initialiser is set before any dynamic initialisation runs, so
// GlobalTable's constructor below assigns it afterwards and is not overwritten.
TTranslations* Translations = nullptr;
static TGlobalTable GlobalTable;

void Translate(const std::string& Key, std::string& Value) {
  if (Translations)
    Translations->Lookup(Key, Value);
  else
    Value = Key;
}

std::string Translate(const std::string& Key) {
  std::string V;
  Translate(Key, V);
  return V;
}

std::string TranslateFmt(const std::string& Key, std::initializer_list<FormatArg> Args) {
  // Key is returned untouched when there is no table, so no Format pass runs on it then.
  return Translations ? Translations->LookupFmt(Key, Args) : Key;
}
