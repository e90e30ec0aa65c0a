/*
 * Shows the file and print dialogs with Qt widgets. Open and save both go through Run, which turns
 * the pipe-separated Filter into Qt name filters and sets up the dialog from InitialDir, FileName,
 * DefaultExt and Options. When the user accepts, Run writes the chosen file and the 1-based filter
 * index back. The print dialog edits the QPrinter behind Printer(), passing page range and copies
 * in and reading them back.
 */
#include "platform/gui/dialogs.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QPrintDialog>
#include <QPrinter>

#include "platform/gui/controlimpl.h"
#include "platform/gui/printers.h"

std::vector<std::string> ConvertDialogFilter(const std::string& filter) {
  std::vector<std::string> parts;
  size_t start = 0;
  for (;;) {
    size_t p = filter.find('|', start);
    parts.push_back(filter.substr(start, p == std::string::npos ? std::string::npos : p - start));
    if (p == std::string::npos) break;
    start = p + 1;
  }
  std::vector<std::string> out;
  for (size_t i = 0; i < parts.size(); i += 2) {
    std::string desc = parts[i];
    // A final description with no mask part after it is used as its own mask list.
    std::string masks = i + 1 < parts.size() ? parts[i + 1] : parts[i];
    std::string q;
    size_t s = 0;
    for (;;) {
      size_t p = masks.find(';', s);
      std::string m = Trim(masks.substr(s, p == std::string::npos ? std::string::npos : p - s));
      if (m == "*.*") m = "*";  // every file, with or without an extension
      if (!m.empty()) q += (q.empty() ? "" : " ") + m;
      if (p == std::string::npos) break;
      s = p + 1;
    }
    out.push_back(desc + " (" + q + ")");
  }
  return out;
}

TOpenDialog::TOpenDialog(TComponent* AOwner) : TComponent(AOwner) {}
TOpenDialog::~TOpenDialog() = default;

bool TOpenDialog::Execute() {
  return Run(false);
}

bool TSaveDialog::Execute() {
  return Run(true);
}

TOpenPictureDialog::TOpenPictureDialog(TComponent* AOwner) : TOpenDialog(AOwner) {
  Filter = GraphicFilter();
}

TSavePictureDialog::TSavePictureDialog(TComponent* AOwner) : TSaveDialog(AOwner) {
  Filter = GraphicFilter();
}

bool TOpenDialog::Run(bool save) {
  EnsureQtApp();
  if (Application->Terminated()) return false;
  QFileDialog dlg;
  dlg.setOption(QFileDialog::DontUseNativeDialog);
  if (save) {
    dlg.setAcceptMode(QFileDialog::AcceptSave);
    // Qt confirms overwrites only when ofOverwritePrompt is set.
    dlg.setOption(QFileDialog::DontConfirmOverwrite, !(Options & ofOverwritePrompt));
    if (!Title.empty()) dlg.setWindowTitle(ToQ(Title));
  } else {
    dlg.setWindowTitle(ToQ(Title.empty() ? std::string("Open") : Title));
  }
  dlg.setFileMode(!save && (Options & ofFileMustExist) ? QFileDialog::ExistingFile : QFileDialog::AnyFile);
  // Multi-select overrides the mode above, but only the first selected file reaches FileName.
  if (!save && (Options & ofAllowMultiSelect)) dlg.setFileMode(QFileDialog::ExistingFiles);
  QStringList filters;
  for (auto& f : ConvertDialogFilter(Filter)) filters << ToQ(f);
  if (!Filter.empty()) {
    dlg.setNameFilters(filters);
    // If FilterIndex is out of range, Qt's own first filter stays selected.
    if (FilterIndex >= 1 && FilterIndex <= filters.size()) dlg.selectNameFilter(filters[FilterIndex - 1]);
  }
  QString dir = ToQ(InitialDir);
  // Without InitialDir, the folder of FileName is used, and only the name part is preselected.
  if (dir.isEmpty() && !FileName.empty()) dir = QFileInfo(ToQ(FileName)).absolutePath();
  if (!dir.isEmpty()) dlg.setDirectory(dir);
  if (!FileName.empty()) dlg.selectFile(QFileInfo(ToQ(FileName)).fileName());
  if (!DefaultExt.empty()) dlg.setDefaultSuffix(ToQ(DefaultExt));
  dlg.setWindowModality(Qt::ApplicationModal);
  if (dlg.exec() != QDialog::Accepted || dlg.selectedFiles().isEmpty()) return false;
  FileName = FromQ(QDir::toNativeSeparators(dlg.selectedFiles().first()));
  int idx = filters.indexOf(dlg.selectedNameFilter());
  // If the selected filter is not in the list, indexOf gives -1 and FilterIndex stays as it was.
  if (idx >= 0) FilterIndex = idx + 1;
  return true;
}

TPrintDialog::TPrintDialog(TComponent* AOwner) : TComponent(AOwner) {}

bool TPrintDialog::Execute() {
  EnsureQtApp();
  if (Application->Terminated()) return false;
  TPrinter* pr = Printer();
  pr->OutputFileName();  // the dialog shows the file this job will write
  QPrinter* qp = reinterpret_cast<QPrinter*>(PrinterDevice(pr));
  QPrintDialog dlg(qp);
  dlg.setOption(QAbstractPrintDialog::PrintPageRange, MaxPage > 0);
  // A MinPage below 1 is raised to 1.
  if (MaxPage > 0) dlg.setMinMax(std::max(1, MinPage), MaxPage);
  if (PrintRange == prPageNums) {
    dlg.setPrintRange(QAbstractPrintDialog::PageRange);
    dlg.setFromTo(FromPage, ToPage);
  }
  qp->setCopyCount(Copies);
  if (dlg.exec() != QDialog::Accepted) return false;
  PrintRange = dlg.printRange() == QAbstractPrintDialog::PageRange ? prPageNums : prAllPages;
  FromPage = dlg.fromPage();
  ToPage = dlg.toPage();
  // Copies is read back from the printer, where it was set before the dialog ran.
  Copies = qp->copyCount();
  return true;
}
