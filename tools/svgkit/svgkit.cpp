/*
 * Builds SVG text for the picture generators and writes it to disk. Svg wraps a body in a root
 * element whose view box defaults to the picture's own size. WriteFile stores the text, creating
 * any missing folders. WriteSkinButtons composes a face and caption for each button in each state
 * and writes the result through both.
 */
#include "tools/svgkit/svgkit.h"

#include <fstream>
#include <sstream>
#include <stdexcept>

#include "platform/core/sysutils.h"

namespace svgkit {

void WriteFile(const std::filesystem::path& P, const std::string& Text) {
  std::filesystem::create_directories(P.parent_path());
  std::ofstream F(P, std::ios::binary);
  F << Text;
  // The write is checked only after the whole text has gone to the stream.
  if (!F) throw std::runtime_error("cannot write " + P.string());
}

std::string Svg(int Width, int Height, const std::string& Body, const std::string& ViewBox) {
  std::ostringstream S;
  S << "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" << Width << "\" height=\"" << Height
    << "\" viewBox=\"";
  // Svg(40, 20, ...) gets viewBox "0 0 40 20", so one user unit is one pixel.
  if (ViewBox.empty())
    S << "0 0 " << Width << " " << Height;
  else
    S << ViewBox;
  S << "\">" << Body << "</svg>\n";
  return S.str();
}

void WriteSkinButtons(const std::filesystem::path& SkinDir, std::span<const SkinButton> Buttons,
                      SkinButtonShape Shape) {
  struct State {
    const char* Suffix;
    const char* Face;
    const char* Edge;
    int Dy;
  } const States[] = {{"zga", "#fdfdfd", "#1d4f8a", 0},
                      {"zap", "#fff6dc", "#e0961b", 0},
                      {"zap-in", "#c9d9ec", "#143a66", 2}};
  for (const SkinButton& B : Buttons)
    for (const State& S : States) {
      std::ostringstream O;
      // The pressed state's Dy of 2 moves the face from y 1 to 3, so 3 + 24 + 1 (half the stroke)
      // reaches exactly the 28-pixel height.
      O << "<rect x=\"" << Shape.FaceX << "\" y=\"" << 1 + S.Dy << "\" width=\"" << Shape.FaceWidth
        << "\" height=\"24\" rx=\"10\" fill=\"" << S.Face << "\" stroke=\"" << S.Edge
        << "\" stroke-width=\"2\"/><text x=\"" << Shape.FaceX + Shape.FaceWidth / 2 << "\" y=\"" << 18 + S.Dy
        << "\" text-anchor=\"middle\" font-family=\"DejaVu Sans\" font-weight=\"bold\" font-size=\"14\" "
           "fill=\""
        << S.Edge << "\">" << HtmlEscape(B.Caption) << "</text>";
      // The file name is "button-", the Id, "-", then the state suffix, e.g. button-ID-zap-in.svg.
      WriteFile(SkinDir / (std::string("button-") + B.Id + "-" + S.Suffix + ".svg"),
                Svg(Shape.Width, 28, O.str()));
    }
}

}  // namespace svgkit
