// svg2bmp: renders an SVG picture into the 24-bit BMP (40-byte header, bottom-up) the program loads.
//
//   svg2bmp [--skin] [--matte #rrggbb] [--png OUT.png] [--panels LAYOUT PAGE PANEL.svg] IN.svg OUT.bmp
//
//   --skin    a skinned-control picture: uncovered pixels become the transparent green and the
//             bottom-left pixel must be one of them
//   --matte   the colour half-covered edge pixels are blended over (default white)
//   --png     also write the picture as PNG (for looking at it)
//   --panels  a page picture: the marker <!--panels--> of IN.svg becomes one copy of PANEL.svg (an
//             SVG fragment) for each area and panel of PAGE in the page layout LAYOUT, with {x},
//             {y}, {w}, {h} its panel's rectangle
#include <cstdio>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/gui/svgrender.h"
#include "tools/pagelayout/pagelayout.h"
#include "tools/svg2bmp/picturetools.h"

namespace {

// The page's panels in place of the marker; a page the layout does not know has none.
std::string WithPanels(std::string Svg, const std::string& Layout, const std::string& Page,
                       const std::string& Panel) {
  const size_t At = Svg.find(pagelayout::kPanelsMarker);
  if (At == std::string::npos)
    throw bmp::Error("no " + std::string(pagelayout::kPanelsMarker) + " in the picture");
  const std::vector<pagelayout::Page> Pages = pagelayout::ReadFile(Layout);
  const pagelayout::Page* P = pagelayout::FindPage(Pages, Page);
  Svg.replace(At, std::string(pagelayout::kPanelsMarker).size(),
              P ? pagelayout::PanelsSvg(*P, pictures::ReadFile(Panel)) : std::string());
  return Svg;
}

}  // namespace

int main(int argc, char** argv) {
  bool skin = false;
  std::string matte = "#ffffff", png, in, out, layout, page, panel;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--skin") {
      skin = true;
    } else if (a == "--panels" && i + 3 < argc) {
      layout = argv[++i];
      page = argv[++i];
      panel = argv[++i];
    } else if ((a == "--matte" || a == "--png") && i + 1 < argc) {
      (a == "--matte" ? matte : png) = argv[++i];
    } else if (in.empty()) {
      in = a;
    } else if (out.empty()) {
      out = a;
    } else {
      in.clear();
      break;
    }
  }
  if (in.empty() || out.empty()) {
    std::fprintf(stderr,
                 "usage: svg2bmp [--skin] [--matte #rrggbb] [--png OUT.png] [--panels LAYOUT PAGE PANEL.svg] "
                 "IN.svg OUT.bmp\n");
    return 2;
  }
  try {
    std::string text = pictures::ReadFile(in);
    if (!layout.empty()) text = WithPanels(text, layout, page, panel);
    bmp::Image img = svg::Render(text);
    const uint32_t m = pictures::ParseColour(matte);
    if (skin)
      pictures::MakeSkin(img, m);
    else
      pictures::Flatten(img, m);
    pictures::WriteFile(out, bmp::Encode(img, 24));
    if (!png.empty()) svg::SavePng(img, png);
  } catch (const bmp::Error& e) {
    std::fprintf(stderr, "svg2bmp: %s: %s\n", in.c_str(), e.message.c_str());
    return 1;
  } catch (const std::runtime_error& e) {
    std::fprintf(stderr, "svg2bmp: %s: %s\n", in.c_str(), e.what());
    return 1;
  }
  return 0;
}
