// What the picture generators share, so that every generated picture is framed, escaped and
// written the same way.
#pragma once

#include <filesystem>
#include <span>
#include <string>

namespace svgkit {

// Writes Text to P as bytes, creating the folders above it; throws naming the file on failure.
void WriteFile(const std::filesystem::path& P, const std::string& Text);

// An SVG document Width x Height around Body; the view box is the picture's own unless given.
std::string Svg(int Width, int Height, const std::string& Body, const std::string& ViewBox = "");

// The games' pause/end style of button: a rounded face with a bold caption, in the three states
// the skinned buttons load (normal "zga", hovered "zap", pressed "zap-in", which sinks by 2).
struct SkinButton {
  const char* Id;
  const char* Caption;
};
struct SkinButtonShape {
  int Width;      // the picture's width (its height is 28)
  int FaceX;      // the face's left edge
  int FaceWidth;  // the face's width; the caption is centred on it
};
// Writes SkinDir/button-ID-STATE.svg for every button and state.
void WriteSkinButtons(const std::filesystem::path& SkinDir, std::span<const SkinButton> Buttons,
                      SkinButtonShape Shape);

}  // namespace svgkit
