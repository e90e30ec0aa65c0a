// Times the document builder, layout and painting on the sizes the viewer must handle: a help
// page, a megabyte of paragraphs, a long table, a megabyte of long tables at growing sizes, and
// the memory after many page loads. Run by hand; prints milliseconds.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "htmlview/htmlbuilder.h"
#include "platform/gui/graphics.h"

namespace {

// Milliseconds from A to B as a double, so times under a millisecond keep their fraction.
double Ms(std::chrono::steady_clock::time_point A, std::chrono::steady_clock::time_point B) {
  return std::chrono::duration<double, std::milli>(B - A).count();
}

// Eight lessons, each with a left-floated picture, six sentences with bold text and links, a
// styled tip, a six-row table and a list.
std::string HelpPage() {
  std::string S =
      "<html><head><title>Help</title><style>h2 { color: navy } p.tip { background-color: #ffffcc;"
      " border: 1px solid #888; padding: 4px } td { padding: 2px }</style></head><body>";
  for (int Part = 0; Part < 8; ++Part) {
    S += "<h2>Lesson " + std::to_string(Part) +
         "</h2><p><img src=\"keys.gif\" width=120 height=40 align=left>";
    for (int I = 0; I < 6; ++I)
      S +=
          "Place your fingers on the <b>home row</b> and type the letters shown on the screen. Keep a steady "
          "rhythm and do not look at the keyboard; <a href=\"next.htm\">continue</a> when you are ready. ";
    S += "<p class=tip>Tip: <i>accuracy first</i>, speed follows.</p><table border=1 width=\"90%\">";
    // Rows and cells are never closed, so the builder must end each TR and TD itself; the third
    // cell has a fixed width.
    for (int R = 0; R < 6; ++R)
      S += "<tr><td>Finger " + std::to_string(R) + "<td>Keys a s d f<td width=80>" + std::to_string(R * 7) +
           " %";
    S += "</table><ul><li>first point<li>second point<li>third point</ul>";
  }
  return S + "</body></html>";
}

// Appends numbered paragraphs until the text is at least Bytes long, overshooting by up to one
// paragraph; no P is ever closed.
std::string Paragraphs(size_t Bytes) {
  std::string S;
  for (int I = 0; S.size() < Bytes; ++I)
    S += "<p>Paragraph " + std::to_string(I) +
         " holds an ordinary sentence of the typing course, with <b>bold</b> and <i>italic</i> words in it.";
  return S;
}

// Rows x Cols cells with unclosed TR and TD tags; 500 x 5 gives 2500 cells.
std::string Table(int Rows, int Cols) {
  std::string S = "<table border=1 cellpadding=2>";
  for (int R = 0; R < Rows; ++R) {
    S += "<tr>";
    for (int C = 0; C < Cols; ++C) S += "<td>row " + std::to_string(R) + " cell " + std::to_string(C);
  }
  return S + "</table>";
}

// Repeats a heading and a 100 x 5 table until the text is at least Bytes long, giving many
// mid-sized tables.
std::string LongTables(size_t Bytes) {
  std::string S;
  while (S.size() < Bytes) S += "<h3>Results</h3>" + Table(100, 5);
  return S;
}

struct TResult {
  double Build, Layout, Paint;
};

// Builds, lays out and paints Html with a fresh section list, timing each step apart; only an 800
// x 600 rectangle is painted, however tall the layout.
TResult Run(const std::string& Html, TBitmap& Bmp, const TMyFont& Font) {
  const auto T0 = std::chrono::steady_clock::now();
  TSectionList Doc;
  ParseHtmlDocument(Html, &Doc, Font);
  const auto T1 = std::chrono::steady_clock::now();
  // Arrange takes these by reference; what it leaves in them is not used.
  int Curs = 0, Max = 0;
  Doc.Arrange(Bmp.Canvas(), 0, Curs, Max, 0, 780);
  const auto T2 = std::chrono::steady_clock::now();
  Doc.PaintDocument(Bmp.Canvas(), TRect(0, 0, 800, 600));
  const auto T3 = std::chrono::steady_clock::now();
  return {Ms(T0, T1), Ms(T1, T2), Ms(T2, T3)};
}

// Reads the second field of /proc/self/statm, the resident size in pages, and returns it times 4;
// 0 when the file cannot be read.
long ResidentKb() {
  std::ifstream F("/proc/self/statm");
  long Pages = 0, Resident = 0;
  F >> Pages >> Resident;
  return Resident * 4;
}

}  // namespace

int main() {
  // The 0 keeps a platform already set in the environment; otherwise Qt draws offscreen, with no
  // display.
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  // Unbuffered, so each result line shows as soon as it is printed during a long run.
  std::setvbuf(stdout, nullptr, _IONBF, 0);
  TBitmap Bmp;
  Bmp.SetSize(800, 600);
  TMyFont Font;
  Font.SetName("Times New Roman");
  Font.SetSize(12);
  // Prints the input size in KB and the three times with their sum; only the second of two runs is
  // measured.
  auto Report = [&](const char* Name, const std::string& Html) {
    Run(Html, Bmp, Font);  // warm the font caches
    const TResult R = Run(Html, Bmp, Font);
    std::printf("%-28s %8.0f KB  build %8.2f ms  layout %8.2f ms  paint %7.2f ms  total %8.2f ms\n", Name,
                Html.size() / 1024.0, R.Build, R.Layout, R.Paint, R.Build + R.Layout + R.Paint);
  };
  Report("help page", HelpPage());
  Report(
      "10,000 paragraphs", Paragraphs(0) + [] {
        std::string S;
        for (int I = 0; I < 10000; ++I)
          S += "<p>Paragraph " + std::to_string(I) +
               " holds an ordinary sentence of the typing course, with <b>bold</b>"
               " and <i>italic</i> words in it, long enough to wrap once or twice in the window.";
        return S;
      }());
  Report("500 x 5 table", Table(500, 5));
  // The same kinds of content at growing sizes, to see whether the time grows in step with the
  // size.
  for (size_t Kb : {100, 250, 500, 1000}) {
    const std::string Name = "long tables " + std::to_string(Kb) + " KB";
    Report(Name.c_str(), LongTables(Kb * 1024));
  }
  for (size_t Kb : {100, 250, 500, 1000}) {
    const std::string Name = "paragraphs " + std::to_string(Kb) + " KB";
    Report(Name.c_str(), Paragraphs(Kb * 1024));
  }
  // Pages with pictures' placeholders, form controls and panels, loaded again and again.
  const std::string Page = HelpPage() +
                           "<form><input name=a><select name=s><option>x</select><textarea>t</textarea>"
                           "<input type=radio name=r><input type=checkbox name=c><input type=submit></form>"
                           "<panel name=p width=40><img src=\"missing.gif\" alt=missing>";
  long After100 = 0;
  // Memory is sampled after 100 loads and after 1000; a growing gap shows memory held from one
  // load to the next.
  for (int I = 1; I <= 1000; ++I) {
    Run(Page, Bmp, Font);
    if (I == 100) After100 = ResidentKb();
  }
  std::printf("resident memory after 100 loads %ld KB, after 1000 loads %ld KB\n", After100, ResidentKb());
  return 0;
}
