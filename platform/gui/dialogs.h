// Common dialogs: file open and print setup.
#pragma once

#include <string>

#include "platform/gui/controls.h"

constexpr unsigned ofOverwritePrompt = 2, ofHideReadOnly = 4, ofAllowMultiSelect = 0x200,
                   ofPathMustExist = 0x800, ofFileMustExist = 0x1000, ofNoChangeDir = 8;

class TOpenDialog : public TComponent {
 public:
  explicit TOpenDialog(TComponent* AOwner);
  ~TOpenDialog() override;
  std::string ClassName() const override { return "TOpenDialog"; }
  std::string Title;
  // "Text files (*.txt)|*.txt|All files (*.*)|*.*": description and masks in pairs.
  std::string Filter;
  int FilterIndex = 1;  // 1-based
  std::string InitialDir;
  std::string FileName;
  std::string DefaultExt;
  unsigned Options = ofHideReadOnly;
  int HelpContext = 0;
  // Shows the dialog modally; true when the user chose a file (FileName then holds it).
  virtual bool Execute();

 protected:
  // The file dialog asking for a file to open, or for a name to save under.
  bool Run(bool save);
};

// Asks for the name to save under: the name need not exist; with ofOverwritePrompt choosing an
// existing file is confirmed first.
class TSaveDialog : public TOpenDialog {
 public:
  explicit TSaveDialog(TComponent* AOwner) : TOpenDialog(AOwner) {}
  std::string ClassName() const override { return "TSaveDialog"; }
  bool Execute() override;
};

// The dialogs for pictures: their filter lists the picture formats the program reads.
class TOpenPictureDialog : public TOpenDialog {
 public:
  explicit TOpenPictureDialog(TComponent* AOwner);
  std::string ClassName() const override { return "TOpenPictureDialog"; }
};
class TSavePictureDialog : public TSaveDialog {
 public:
  explicit TSavePictureDialog(TComponent* AOwner);
  std::string ClassName() const override { return "TSavePictureDialog"; }
};

// The filter of the open dialog in Qt's "description (masks)" form, one entry per pair.
std::vector<std::string> ConvertDialogFilter(const std::string& filter);

enum TPrintRange { prAllPages, prSelection, prPageNums };

class TPrintDialog : public TComponent {
 public:
  explicit TPrintDialog(TComponent* AOwner);
  TPrintRange PrintRange = prAllPages;
  int FromPage = 0, ToPage = 0, MinPage = 0, MaxPage = 0;
  int Copies = 1;
  // Shows the print dialog; the printer chosen becomes the current Printer().
  bool Execute();
};
