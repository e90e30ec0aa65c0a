// htmlview-render [--widths 300,1000] --root ROOT OUTDIR FILE...
//   Loads each page into a viewer of each width, makes the viewer as tall as the laid-out page (at
//   most 20,000 pixels) and writes what it shows to OUTDIR/<path under ROOT, "/" as "__">-<width>.png.
//   A frameset document is shown in a frames viewer 800 pixels high. One line per picture on
//   standard output: the picture's name, the document's height and width (or the error).
// htmlview-render --compare DIR_A DIR_B
//   Compares the pictures of DIR_A with those of the same name in DIR_B: "same", "differs" with the
//   count of differing pixels, another size, or missing. Exit status 1 when any picture differs.
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "htmlview/framview.h"
#include "htmlview/htmlbuilder.h"
#include "htmlview/htmlview.h"
#include "platform/gui/controls.h"
#include "platform/gui/svgrender.h"
#include "platform/gui/testing.h"

namespace fs = std::filesystem;

namespace {

std::vector<int> ParseWidths(const std::string& S) {
  std::vector<int> W;
  size_t P = 0;
  while (P < S.size()) {
    const size_t C = S.find(',', P);
    W.push_back(std::stoi(S.substr(P, C == std::string::npos ? std::string::npos : C - P)));
    if (C == std::string::npos) break;
    P = C + 1;
  }
  return W;
}

std::string PictureName(const fs::path& File, const fs::path& Root, int Width) {
  std::string Rel = fs::relative(File, Root).generic_string();
  std::replace(Rel.begin(), Rel.end(), '/', '_');
  return Rel + "-" + std::to_string(Width) + ".png";
}

void SetUp(THTMLViewer* V) {
  V->DefFontName = "Times New Roman";
  V->SetDefPreFontName("Courier New");
  V->CharSet = EASTEUROPE_CHARSET;
}

int Render(const std::vector<int>& Widths, const fs::path& Root, const fs::path& Out,
           const std::vector<std::string>& Files) {
  fs::create_directories(Out);
  for (const std::string& File : Files) {
    TFrameSource Src;
    Src.Kind = 0;
    Src.FileName = File;
    bool Frameset = false;
    try {
      Frameset = IsFramesetDocument(Src);
    } catch (const std::exception&) {
      // A page the frameset reader cannot read is loaded as a page, which tells why.
    }
    for (int W : Widths) {
      const std::string Name = PictureName(File, Root, W);
      auto* Form = new TForm(Application);
      Form->SetBounds(0, 0, W + 40, 840);
      Form->Show();
      try {
        if (Frameset) {
          auto* F = new TFrameViewer(Form);
          F->SetParent(Form);
          F->SetBounds(0, 0, W, 800);
          F->SetDefFontName("Times New Roman");
          F->SetDefPreFontName("Courier New");
          F->SetCharSet(EASTEUROPE_CHARSET);
          F->LoadFromFile(File);
          vxtest::Pump();
          vxtest::SaveGrabPng(F, (Out / Name).string());
          std::printf("%s\tframeset\n", Name.c_str());
        } else {
          auto* V = new THTMLViewer(Form);
          V->SetParent(Form);
          SetUp(V);
          V->SetBounds(0, 0, W, 600);
          V->LoadFromFile(File);
          vxtest::Pump();
          const int H = std::clamp(V->DocumentHeight(), 50, 20000);
          Form->SetBounds(0, 0, W + 40, H + 40);
          V->SetBounds(0, 0, W, H);
          vxtest::Pump();
          vxtest::SaveGrabPng(V->PaintPanel(), (Out / Name).string());
          std::printf("%s\t%d\t%d\n", Name.c_str(), V->DocumentHeight(), V->ScrollWidth());
        }
      } catch (const std::exception& E) {
        std::printf("%s\terror: %s\n", Name.c_str(), E.what());
      }
      delete Form;
      vxtest::Pump();
    }
  }
  return 0;
}

int Compare(const fs::path& A, const fs::path& B) {
  std::vector<fs::path> Names;
  for (const auto& E : fs::directory_iterator(A))
    if (E.path().extension() == ".png") Names.push_back(E.path().filename());
  std::sort(Names.begin(), Names.end());
  int Differing = 0;
  for (const fs::path& N : Names) {
    if (!fs::exists(B / N)) {
      std::printf("%s\tmissing\n", N.c_str());
      ++Differing;
      continue;
    }
    const bmp::Image X = svg::LoadImageFile((A / N).string()), Y = svg::LoadImageFile((B / N).string());
    if (X.width != Y.width || X.height != Y.height) {
      std::printf("%s\tsize %dx%d vs %dx%d\n", N.c_str(), X.width, X.height, Y.width, Y.height);
      ++Differing;
      continue;
    }
    long Diff = 0;
    for (size_t I = 0; I < X.pixels.size(); ++I) Diff += (X.pixels[I] & 0xFFFFFF) != (Y.pixels[I] & 0xFFFFFF);
    if (Diff) ++Differing;
    std::printf("%s\t%s\n", N.c_str(), Diff ? ("differs " + std::to_string(Diff) + " px").c_str() : "same");
  }
  std::printf("%zu pictures, %d differ\n", Names.size(), Differing);
  return Differing ? 1 : 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> Args(argv + 1, argv + argc);
  if (Args.size() == 3 && Args[0] == "--compare") {
    Application->Initialize();
    const int R = Compare(Args[1], Args[2]);
    delete Application;
    return R;
  }
  std::vector<int> Widths = {300, 1000};
  fs::path Root;
  std::vector<std::string> Rest;
  for (size_t I = 0; I < Args.size(); ++I) {
    if (Args[I] == "--widths" && I + 1 < Args.size())
      Widths = ParseWidths(Args[++I]);
    else if (Args[I] == "--root" && I + 1 < Args.size())
      Root = Args[++I];
    else
      Rest.push_back(Args[I]);
  }
  if (Rest.size() < 2 || Root.empty()) {
    std::fprintf(stderr,
                 "usage: htmlview-render [--widths 300,1000] --root ROOT OUTDIR FILE...\n"
                 "       htmlview-render --compare DIR_A DIR_B\n");
    return 2;
  }
  Application->Initialize();
  const int R = Render(Widths, Root, Rest[0], std::vector<std::string>(Rest.begin() + 1, Rest.end()));
  delete Application;
  return R;
}
