// File-open dialog (driven like a user would), filter conversion, printing to PDF, and the chart.
#include "platform/gui/dialogs.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDialogButtonBox>
#include <QFile>
#include <QFileDialog>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <fstream>
#include <iterator>

#include "gui_fixture.h"
#include "platform/gui/chart.h"
#include "platform/gui/printers.h"

namespace {

// Adds no members; the TEST_F cases below go through it only to get whatever GuiTest provides,
// while the plain TEST cases run without it.
class DialogsTest : public GuiTest {};

// Each "description|masks" pair becomes "description (masks)", with ';' between masks turned into
// spaces and "*.*" into "*"; in the first case the "(*.*)" inside the description is kept as text
// and the mask "*.txt" follows it.
TEST(DialogFilter, PipeFormBecomesDescriptionAndMasks) {
  EXPECT_EQ(ConvertDialogFilter("All files (*.*)|*.txt"),
            (std::vector<std::string>{"All files (*.*) (*.txt)"}));
  EXPECT_EQ(ConvertDialogFilter("Text|*.txt;*.lst|All|*.*"),
            (std::vector<std::string>{"Text (*.txt *.lst)", "All (*)"}));
}

TEST_F(DialogsTest, OpenDialogReturnsTheChosenFile) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  // The file must exist on disk before the dialog opens, because ofFileMustExist is set; the inner
  // scope closes it first.
  const QString path = dir.filePath("lekcja.txt");
  {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("x");
  }
  TOpenDialog od(nullptr);
  od.Title = "Browse";
  od.Filter = "All files (*.*)|*.txt";
  od.InitialDir = dir.path().toStdString();
  od.Options = ofHideReadOnly | ofFileMustExist;
  QString title;
  // Execute runs the dialog modally and returns only once it closes, so the actions are queued
  // beforehand and run inside that loop, when the file dialog is the active modal widget.
  Application->QueueCall([&] {
    auto* dlg = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
    ASSERT_NE(dlg, nullptr);
    title = dlg->windowTitle();
    dlg->selectFile(path);
    QMetaObject::invokeMethod(dlg, "accept");
  });
  ASSERT_TRUE(od.Execute());
  EXPECT_EQ(title, "Browse");
  EXPECT_EQ(od.FileName, path.toStdString());
  // With a single filter the index reads 1, so it counts from 1.
  EXPECT_EQ(od.FilterIndex, 1);
  // Cancelled: false and the name stays.
  Application->QueueCall([] { QApplication::activeModalWidget()->close(); });
  EXPECT_FALSE(od.Execute());
  EXPECT_EQ(od.FileName, path.toStdString());
}

// The save dialog asks for a name to save under: one that does not exist yet is taken. The picture
// dialogs list the picture formats.
TEST_F(DialogsTest, SaveDialogTakesANewNameAndPictureDialogsListThePictureFormats) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  // This name is never created, so the save dialog has to accept a file that does not exist.
  const QString path = dir.filePath("nowy.txt");
  TSaveDialog sd(nullptr);
  sd.Filter = "Pliki tekstowe|*.txt";
  sd.InitialDir = dir.path().toStdString();
  sd.Options = ofHideReadOnly | ofFileMustExist;  // means nothing to a save dialog
  // Starts as AcceptOpen so the check below passes only if the lambda really read AcceptSave from
  // the dialog.
  QFileDialog::AcceptMode mode = QFileDialog::AcceptOpen;
  Application->QueueCall([&] {
    auto* dlg = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
    ASSERT_NE(dlg, nullptr);
    mode = dlg->acceptMode();
    dlg->selectFile(path);
    QMetaObject::invokeMethod(dlg, "accept");
  });
  ASSERT_TRUE(sd.Execute());
  EXPECT_EQ(mode, QFileDialog::AcceptSave);
  EXPECT_EQ(sd.FileName, path.toStdString());
  TOpenPictureDialog open(nullptr);
  TSavePictureDialog save(nullptr);
  // Both picture dialogs convert to TOpenDialog*, which is where Filter is read.
  for (TOpenDialog* d : {static_cast<TOpenDialog*>(&open), static_cast<TOpenDialog*>(&save)}) {
    EXPECT_EQ(d->Filter, GraphicFilter());
    EXPECT_NE(d->Filter.find("*.bmp"), std::string::npos);
  }
}

// Qt's own dialogs speak Polish with the rest of the program (its translation catalogues are a
// dependency of the program).
TEST_F(DialogsTest, TheToolkitsOwnDialogsArePolish) {
  TOpenDialog od(nullptr);
  od.Filter = "Pliki tekstowe|*.txt";
  QStringList buttons;
  Application->QueueCall([&] {
    auto* dlg = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
    ASSERT_NE(dlg, nullptr);
    for (auto* b : dlg->findChildren<QDialogButtonBox*>())
      for (QAbstractButton* button : b->buttons()) buttons << button->text().remove('&');
    dlg->close();
  });
  EXPECT_FALSE(od.Execute());
  EXPECT_TRUE(buttons.contains(QString::fromUtf8("Anuluj"))) << buttons.join(", ").toStdString();
  // Asks the translation catalogue directly, whatever buttons the dialog happened to show.
  EXPECT_EQ(QCoreApplication::translate("QFileDialog", "Look in:"), QString::fromUtf8("Szukaj w:"));
}

// Without a printer every job becomes a PDF file of its own; none overwrites the one before.
TEST(PrinterPdf, WithoutAPrinterEachJobWritesAFileOfItsOwn) {
  QTemporaryDir home;
  const QByteArray oldHome = qgetenv("HOME");
  // HOME points at the temporary folder so the PDF files land there; it is restored once the
  // TPrinter in the inner block is gone.
  qputenv("HOME", home.path().toUtf8());
  {
    TPrinter p;
    // With a printer installed the jobs would go to it, so the file check is skipped.
    if (!p.Printers().empty()) GTEST_SKIP() << "a printer is installed";
    for (const char* text : {"pierwszy", "drugi"}) {
      p.BeginDoc();
      p.Canvas()->TextOut(50, 50, text);
      p.EndDoc();
    }
    // The two jobs used numbers 1 and 2, so the name reported afterwards carries 3, the next
    // number.
    EXPECT_EQ(p.OutputFileName(), home.filePath("vx-wydruk-3.pdf").toStdString());
  }
  qputenv("HOME", oldHome);
  for (const char* name : {"vx-wydruk-1.pdf", "vx-wydruk-2.pdf"}) {
    QFile f(home.filePath(name));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly)) << name;
    EXPECT_EQ(f.read(5), QByteArray("%PDF-")) << name;
  }
}

TEST(PrinterPdf, TwoPagesWithTextReachTheFile) {
  QTemporaryDir dir;
  const std::string file = dir.filePath("job.pdf").toStdString();
  TPrinter* p = Printer();
  p->SetOutputFileName(file);
  // NewPage outside a document throws EPrinter.
  EXPECT_THROW(p->NewPage(), EPrinter);
  p->Title =
      "Certyfikat uko\xF1"
      "czenia kursu pisania bezwzrokowego";
  p->BeginDoc();
  // A second BeginDoc while a job is running throws as well.
  EXPECT_THROW(p->BeginDoc(), EPrinter);
  EXPECT_TRUE(p->Printing());
  EXPECT_GT(p->PageWidth(), 1000);
  EXPECT_GT(p->PhysicalWidth(), p->PageWidth() - 1);
  EXPECT_EQ(p->PixelsPerInchX(), 600);
  TCanvas* c = p->Canvas();
  // With window 96 and viewport 600, one logical unit is 600/96 = 6.25 device pixels, so (50, 50)
  // lands at about 312 device pixels and coordinates read as on a 96-dpi screen.
  c->SetMapMode(MM_ANISOTROPIC);
  c->SetWindowExt(96, 96);
  c->SetViewportExt(p->PixelsPerInchX(), p->PixelsPerInchY());
  c->Font()->SetSize(12);
  c->TextOut(50, 50,
             "Strona 1: \xB3\xF3"
             "d\x9F");
  c->Rectangle(40, 40, 300, 100);
  EXPECT_EQ(p->PageNumber(), 1);
  p->NewPage();
  c->TextOut(50, 50, "Strona 2");
  EXPECT_EQ(p->PageNumber(), 2);
  p->EndDoc();
  EXPECT_FALSE(p->Printing());
  std::ifstream in(file, std::ios::binary);
  std::string pdf((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  ASSERT_GT(pdf.size(), 100u);
  EXPECT_EQ(pdf.substr(0, 5), "%PDF-");
  size_t pages = 0;
  // Counts page objects; the fallback covers output where "/Type /Page" is followed by something
  // other than a newline, skipping the "/Type /Pages" node that shares the prefix.
  for (size_t pos = 0; (pos = pdf.find("/Type /Page\n", pos)) != std::string::npos; ++pos) ++pages;
  if (pages == 0)
    for (size_t pos = 0; (pos = pdf.find("/Type /Page", pos)) != std::string::npos; ++pos)
      if (pdf.compare(pos, 12, "/Type /Pages") != 0) ++pages;
  EXPECT_EQ(pages, 2u);
  // The document title, cut to 31 characters, stored as UTF-16 big-endian text.
  auto utf16be = [](const QString& s) {
    std::string o;
    for (QChar c : s) {
      // Each UTF-16 code unit goes out as its high byte, then its low byte.
      o += char(c.unicode() >> 8);
      o += char(c.unicode() & 255);
    }
    return o;
  };
  // The ")" right after the text shows the stored title ends there, at exactly 31 characters.
  EXPECT_NE(pdf.find(utf16be(QString::fromUtf8("Certyfikat ukończenia kursu pis")) + ")"), std::string::npos);
}

TEST(PrinterPdf, AbortedJobLeavesNoFileAndNextJobWorks) {
  QTemporaryDir dir;
  const std::string file = dir.filePath("aborted.pdf").toStdString();
  TPrinter* p = Printer();
  p->SetOutputFileName(file);
  // Abort with no job running throws EPrinter.
  EXPECT_THROW(p->Abort(), EPrinter);
  p->BeginDoc();
  p->Canvas()->TextOut(50, 50, "Strona 1");
  p->NewPage();
  p->Abort();
  EXPECT_FALSE(p->Printing());
  EXPECT_TRUE(p->Aborted());
  // Aborting resets the page count to 0 and leaves no partial file, even though a second page had
  // been started.
  EXPECT_EQ(p->PageNumber(), 0);
  EXPECT_FALSE(QFile::exists(QString::fromStdString(file)));
  // The printer stays usable: the next job reaches its file.
  p->BeginDoc();
  p->Canvas()->TextOut(50, 50, "Strona 1");
  p->EndDoc();
  EXPECT_TRUE(QFile::exists(QString::fromStdString(file)));
}

TEST_F(DialogsTest, BarChartPagesLabelsAndMarks) {
  TForm* f = NewForm(420, 260);
  auto* ch = new TChart(f);
  ch->SetParent(f);
  TChartSeries* s = ch->AddSeries(skBar);
  s->SeriesColor = clBlue;
  s->MarksVisible = true;
  // Twenty points with values 10 to 200 and labels "32" to "51".
  for (int i = 0; i < 20; ++i) s->Add(10 * (i + 1), std::to_string(32 + i));
  ch->SetMaxPointsPerPage(15);
  // Fifteen points per page split 20 points into pages of 15 and 5.
  EXPECT_EQ(ch->NumPages(), 2);
  std::vector<int> labels;
  int afterDraw = 0;
  // The handler gets the point index and may rewrite the label text in place.
  ch->OnGetAxisLabel = [&](TObject*, TChartSeries*, int idx, std::string& text) {
    labels.push_back(idx);
    if (text == "32") text = "Space";
  };
  ch->OnAfterDraw = [&](TObject*) { ++afterDraw; };
  TBitmap shot;
  vxtest::Grab(f, &shot);
  EXPECT_GE(afterDraw, 1);
  ASSERT_GE(labels.size(), 15u);
  // The first page asks for labels 0 to 14 in order.
  EXPECT_EQ(labels.front(), 0);
  EXPECT_EQ(labels[14], 14);
  // Bars grow with the values: bar 14 (150) is 15 times as tall as bar 0 (10), within rounding.
  TRect b0 = ch->BarRect(0, 0), b14 = ch->BarRect(0, 14);
  EXPECT_NEAR(double(b14.Height()) / b0.Height(), 15.0, 1.5);
  // BarRect is in chart coordinates, so the chart's Left and Top are added to reach a form pixel;
  // sampling 3 pixels above the bar's bottom at its middle stays inside the fill.
  EXPECT_EQ(shot.PixelColor(ch->Left() + (b14.Left + b14.Right) / 2, ch->Top() + b14.Bottom - 3), clBlue)
      << b14.Left << "," << b14.Top << "," << b14.Right << "," << b14.Bottom << " chart " << ch->Width()
      << "x" << ch->Height();
  ch->SetPage(2);
  labels.clear();
  vxtest::Grab(f, &shot);
  // Page 2 holds the remaining 5 points, indices 15 to 19.
  ASSERT_EQ(labels.size(), 5u);
  EXPECT_EQ(labels.front(), 15);
  // An empty chart paints without error.
  s->Clear();
  // An empty series still counts as one page.
  EXPECT_EQ(ch->NumPages(), 1);
  vxtest::Grab(f, &shot);
  // The handlers capture this test's locals by reference, so they are cleared before those locals
  // go away.
  ch->OnGetAxisLabel = nullptr;
  ch->OnAfterDraw = nullptr;
}

// Labels wider than their slots would run into each other (a key chart's "Enter" beside
// "Spacja"): every second one goes one line lower and the plot makes room for it.
TEST_F(DialogsTest, AxisLabelsTooWideForTheirSlotsTakeTwoLines) {
  TForm* f = NewForm(600, 260);
  auto* ch = new TChart(f);
  ch->SetParent(f);
  // Fixed bounds keep ChartRect comparable between the two grabs.
  ch->SetBounds(0, 0, 600, 260);
  TChartSeries* s = ch->AddSeries(skBar);
  for (int i = 0; i < 15; ++i) s->Add(10 + i, "a");
  TBitmap shot;
  vxtest::Grab(f, &shot);
  // Fifteen one-letter labels fit their slots, so one row is enough.
  EXPECT_EQ(ch->LabelRows(), 1);
  const TRect oneLine = ch->ChartRect();
  s->Clear();
  // Even slots get "Enter" and odd slots "Spacja", each too wide for a slot of a fifteenth of the
  // plot width.
  for (int i = 0; i < 15; ++i) s->Add(10 + i, i % 2 ? "Spacja" : "Enter");
  vxtest::Grab(f, &shot);
  ASSERT_EQ(ch->LabelRows(), 2);
  const TRect twoLines = ch->ChartRect();
  // The plot's bottom moves up to make room for the second row.
  EXPECT_LT(twoLines.Bottom, oneLine.Bottom);
  // Ink under the middle of a slot: the first label only in the upper line, the second only in
  // the lower.
  auto inkIn = [&](int slot, int line) {
    const int centre = twoLines.Left + int((slot + 0.5) * twoLines.Width() / 15);
    // The height of one label line is taken as how much the plot shrank.
    const int th = oneLine.Bottom - twoLines.Bottom;
    const int y0 = twoLines.Bottom + 3 + line * th;
    // Any non-white pixel in a 9-pixel-wide column around the slot centre counts as ink.
    for (int x = centre - 4; x <= centre + 4; ++x)
      for (int y = y0; y < y0 + th; ++y)
        if (shot.PixelColor(x, y) != clWhite) return true;
    return false;
  };
  EXPECT_TRUE(inkIn(0, 0));
  EXPECT_FALSE(inkIn(0, 1));
  EXPECT_TRUE(inkIn(1, 1));
  EXPECT_FALSE(inkIn(1, 0));
}

TEST_F(DialogsTest, PieLineAndAreaSeriesPaint) {
  TForm* f = NewForm(300, 300);
  auto* ch = new TChart(f);
  ch->SetParent(f);
  ch->SetBounds(0, 0, 300, 300);
  TChartSeries* pie = ch->AddSeries(skPie);
  pie->Add(1, "a", clRed);
  pie->Add(1, "b", clLime);
  TBitmap shot;
  vxtest::Grab(f, &shot);
  TRect pr = ch->ChartRect();
  int cx = (pr.Left + pr.Right) / 2, cy = (pr.Top + pr.Bottom) / 2;
  // Two halves: the upper half starts at angle 0 going counter-clockwise.
  EXPECT_EQ(shot.PixelColor(cx, cy - 20), clRed);
  // The second slice, of equal size, fills the lower half.
  EXPECT_EQ(shot.PixelColor(cx, cy + 20), clLime);
  ch->RemoveAllSeries();
  TChartSeries* area = ch->AddSeries(skArea);
  area->SeriesColor = clTeal;
  // Two equal values give a flat filled band from the axis up, so 5 pixels above the plot's bottom
  // at its middle lies inside it.
  area->Add(5);
  area->Add(5);
  vxtest::Grab(f, &shot);
  pr = ch->ChartRect();
  EXPECT_EQ(shot.PixelColor((pr.Left + pr.Right) / 2, pr.Bottom - 5), clTeal);
}

}  // namespace
