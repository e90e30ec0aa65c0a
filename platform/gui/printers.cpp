#include "platform/gui/printers.h"

#include <QDir>
#include <QFile>
#include <QIODevice>
#include <QPageLayout>
#include <QPainter>
#include <QPdfWriter>
#include <QPrinter>
#include <QPrinterInfo>
#include <cerrno>
#include <cstring>

#include "platform/core/cp1250.h"
#include "platform/core/filereplace.h"
#include "platform/gui/controlimpl.h"

namespace {
// The temporary file of a job's PDF: every byte the writer gives goes whole, and the first failure
// (a full disk) is kept, so a file cut short is never taken for the job's output.
class TJobFile : public QIODevice {
 public:
  explicit TJobFile(TFileReplacement& File) : FFile(File) {
    open(QIODevice::WriteOnly | QIODevice::Unbuffered);
  }
  int Error() const { return FError; }

 protected:
  qint64 readData(char*, qint64) override { return -1; }
  qint64 writeData(const char* Data, qint64 Len) override {
    if (FError) return -1;
    if (!FFile.Write(std::string_view(Data, static_cast<std::size_t>(Len)))) {
      FError = errno ? errno : EIO;
      return -1;
    }
    return Len;
  }

 private:
  TFileReplacement& FFile;
  int FError = 0;
};
}  // namespace

struct TPrinter::Impl {
  std::unique_ptr<QPrinter> printer;
  // No printer was chosen: jobs go to PDF files in the home folder, each to a name of its own.
  bool autoPdf = false;
  // A job to a PDF file writes it under a temporary name beside the file and puts it in the
  // file's place only when the job ends with its pages: a job that puts none on paper, is aborted
  // or cannot be written whole leaves the file of that name as it was.
  std::unique_ptr<TFileReplacement> jobFile;
  std::unique_ptr<TJobFile> jobDevice;
  std::unique_ptr<QPdfWriter> pdf;
  QPainter painter;
  std::shared_ptr<TCanvasTarget> target = std::make_shared<TCanvasTarget>();

  // Drops the job's PDF writer and its temporary file.
  void DropJobFile() {
    pdf.reset();
    jobDevice.reset();
    jobFile.reset();
  }
};

namespace {
// The text for a PDF file that cannot be written, with the system's reason (in the system's
// language, UTF-8).
std::string CannotCreate(const QString& FileName, int Error) {
  return "Cannot create file \"" + FromQ(FileName) + "\". " + Utf8ToCp1250(std::strerror(Error));
}

// With no printer chosen, the next job's file is the first vx-wydruk-N.pdf of the home folder
// that does not exist: a job never overwrites the one before.
void FreshPdfName(TPrinter::Impl* impl) {
  if (!impl->autoPdf) return;
  const QString current = impl->printer->outputFileName();
  if (!current.isEmpty() && !QFile::exists(current)) return;
  const QDir home = QDir::home();
  for (int n = 1;; ++n) {
    const QString name = home.filePath(QStringLiteral("vx-wydruk-%1.pdf").arg(n));
    if (!QFile::exists(name)) {
      impl->printer->setOutputFileName(name);
      return;
    }
  }
}
}  // namespace

void* PrinterDevice(TPrinter* p) {
  return p->impl()->printer.get();
}

TPrinter::TPrinter() : FImpl(new Impl) {
  EnsureQtApp();
  FImpl->printer = std::make_unique<QPrinter>(QPrinter::HighResolution);
  if (QPrinterInfo::availablePrinterNames().isEmpty()) {
    // No printer: the job becomes a PDF file.
    FImpl->printer->setOutputFormat(QPrinter::PdfFormat);
    FImpl->printer->setResolution(600);
    FImpl->autoPdf = true;
    FreshPdfName(FImpl.get());
  } else {
    FPrinterIndex = 0;
  }
  FImpl->target->painter = &FImpl->painter;
}

TPrinter::~TPrinter() {
  if (FImpl->painter.isActive()) FImpl->painter.end();
  FImpl->DropJobFile();
}

TCanvas* TPrinter::Canvas() {
  if (!FCanvas) {
    FCanvas = std::make_unique<TCanvas>();
    FCanvas->Attach(FImpl->target);
  }
  return FCanvas.get();
}

void TPrinter::BeginDoc() {
  if (FPrinting) throw EPrinter("Printing in progress");
  std::string t = Title.substr(0, 31);
  FImpl->printer->setDocName(ToQ(t));
  FreshPdfName(FImpl.get());
  QPaintDevice* device = FImpl->printer.get();
  const QString fileName = FImpl->printer->outputFileName();
  if (!fileName.isEmpty()) {
    FImpl->jobFile = std::make_unique<TFileReplacement>();
    if (!FImpl->jobFile->Open(QFile::encodeName(fileName).toStdString(), 0666)) {
      const int error = errno;
      FImpl->DropJobFile();
      throw EPrinter(CannotCreate(fileName, error));
    }
    FImpl->jobDevice = std::make_unique<TJobFile>(*FImpl->jobFile);
    FImpl->pdf = std::make_unique<QPdfWriter>(FImpl->jobDevice.get());
    FImpl->pdf->setResolution(FImpl->printer->resolution());
    FImpl->pdf->setPageLayout(FImpl->printer->pageLayout());
    FImpl->pdf->setTitle(FImpl->printer->docName());
    FImpl->pdf->setCreator(FImpl->printer->creator());
    device = FImpl->pdf.get();
  }
  if (!FImpl->painter.begin(device)) {
    FImpl->DropJobFile();
    throw EPrinter("Printer selected is not valid");
  }
  FPrinting = true;
  FAborted = false;
  FPageNumber = 1;
  Canvas();
}

void TPrinter::NewPage() {
  if (!FPrinting) throw EPrinter("Printer is not currently printing");
  if (FImpl->pdf)
    FImpl->pdf->newPage();
  else
    FImpl->printer->newPage();
  ++FPageNumber;
}

void TPrinter::EndDoc() {
  if (!FPrinting) throw EPrinter("Printer is not currently printing");
  FImpl->painter.end();
  FPrinting = false;
  FPageNumber = 0;
  if (!FImpl->jobFile) return;
  int error = FImpl->jobDevice->Error();
  if (!error && !FImpl->jobFile->Commit()) error = errno;
  FImpl->DropJobFile();
  if (error) throw EPrinter(CannotCreate(FImpl->printer->outputFileName(), error));
}

void TPrinter::Abort() {
  if (!FPrinting) throw EPrinter("Printer is not currently printing");
  if (!FImpl->pdf) FImpl->printer->abort();
  if (FImpl->painter.isActive()) FImpl->painter.end();
  // The PDF writer has no way to cancel: closing its painter completes the file, under its
  // temporary name, which goes.
  FImpl->DropJobFile();
  FAborted = true;
  FPrinting = false;
  FPageNumber = 0;
}

namespace {
QRect PaintRect(QPrinter* p) {
  return p->pageLayout().paintRectPixels(p->resolution());
}
QRect FullRect(QPrinter* p) {
  return p->pageLayout().fullRectPixels(p->resolution());
}
}  // namespace

int TPrinter::PageWidth() const {
  return PaintRect(FImpl->printer.get()).width();
}
int TPrinter::PageHeight() const {
  return PaintRect(FImpl->printer.get()).height();
}
int TPrinter::PixelsPerInchX() const {
  return FImpl->printer->resolution();
}
int TPrinter::PixelsPerInchY() const {
  return FImpl->printer->resolution();
}
int TPrinter::PhysicalWidth() const {
  return FullRect(FImpl->printer.get()).width();
}
int TPrinter::PhysicalHeight() const {
  return FullRect(FImpl->printer.get()).height();
}
int TPrinter::PhysicalOffsetX() const {
  return PaintRect(FImpl->printer.get()).left() - FullRect(FImpl->printer.get()).left();
}
int TPrinter::PhysicalOffsetY() const {
  return PaintRect(FImpl->printer.get()).top() - FullRect(FImpl->printer.get()).top();
}
TPrinterOrientation TPrinter::Orientation() const {
  return FImpl->printer->pageLayout().orientation() == QPageLayout::Landscape ? poLandscape : poPortrait;
}
void TPrinter::SetOrientation(TPrinterOrientation o) {
  if (FPrinting) throw EPrinter("Printing in progress");
  FImpl->printer->setPageOrientation(o == poLandscape ? QPageLayout::Landscape : QPageLayout::Portrait);
}

std::vector<TFontFamilyInfo> TPrinter::Fonts() const {
  return InstalledFontFamilies();
}

std::vector<std::string> TPrinter::Printers() const {
  std::vector<std::string> v;
  for (const QString& n : QPrinterInfo::availablePrinterNames()) v.push_back(FromQ(n));
  return v;
}

void TPrinter::SetPrinterIndex(int i) {
  if (FPrinting) throw EPrinter("Printing in progress");
  auto names = QPrinterInfo::availablePrinterNames();
  if (i < 0 || i >= names.size()) throw EPrinter("Printer selected is not valid");
  FImpl->printer->setOutputFormat(QPrinter::NativeFormat);
  FImpl->printer->setPrinterName(names[i]);
  FImpl->autoPdf = false;
  FPrinterIndex = i;
}

void TPrinter::SetOutputFileName(const std::string& fileName) {
  if (FPrinting) throw EPrinter("Printing in progress");
  FImpl->printer->setOutputFormat(QPrinter::PdfFormat);
  FImpl->printer->setResolution(600);
  FImpl->printer->setOutputFileName(ToQ(fileName));
  FImpl->autoPdf = false;
  FPrinterIndex = -1;
}

std::string TPrinter::OutputFileName() const {
  if (!FPrinting) FreshPdfName(FImpl.get());
  return FromQ(FImpl->printer->outputFileName());
}

TPrinter* Printer() {
  static TPrinter* p = nullptr;
  if (!p) p = new TPrinter;
  return p;
}
