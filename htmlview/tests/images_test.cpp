/*
 * Checks loading and painting of pictures. The fixture writes generated bytes into a per-process
 * temporary directory, and the tests load them back through LoadImageFile, LoadImageAndMask and
 * LoadImageFromStream, then compare pixels, masks and the Kind each loader reports. All test
 * pictures are built in memory: BMP bytes from a pixel buffer through BitmapFromPixels, GIF bytes
 * from gifbuild::Build, and JPEG bytes with libjpeg's memory destination. Later tests draw masked
 * pictures and a GIF onto a bitmap and check single pixels. Others count the bytes read through
 * the running PictureBytesRead total, and one checks that the viewer's cursors are registered.
 */
#include <gtest/gtest.h>
#include <jpeglib.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

#include "htmlview/docfiles.h"
#include "htmlview/htmlimages.h"
#include "htmlview/tests/gif_builder.h"
#include "platform/gui/controls.h"

namespace {

// Gives each test a fresh directory plus helpers that turn pixel buffers into file bytes.
class HtmlImages : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id in the name keeps test runs in separate processes from sharing files.
    // TearDown removes the whole tree, so no file outlives its test.
    Dir = std::filesystem::temp_directory_path() / ("vx_htmlimages_" + std::to_string(::getpid()));
    std::filesystem::create_directories(Dir);
  }
  void TearDown() override { std::filesystem::remove_all(Dir); }
  // Writes Data under Name in the test directory, replacing any earlier file, and returns the full
  // path. Out is closed when it goes out of scope at the return, so the file is complete before a
  // loader opens it.
  std::string Write(const std::string& Name, const std::vector<uint8_t>& Data) {
    std::string Path = (Dir / Name).string();
    std::ofstream Out(Path, std::ios::binary);
    Out.write(reinterpret_cast<const char*>(Data.data()), static_cast<std::streamsize>(Data.size()));
    return Path;
  }
  // Encodes a pixel buffer as BMP file bytes by way of a platform bitmap, so the loaders read what
  // the platform itself writes.
  static std::vector<uint8_t> Bmp(const TPixelBuffer& P) {
    auto B = BitmapFromPixels(P);
    return B->SaveToBytes();
  }
  // A 3 x 2 picture whose rows run top first: red, green, blue, then grey 9, white, grey 9. Its
  // lower left pixel is grey 9, and the LLCorner cases expect exactly the two grey 9 pixels
  // (indexes 3 and 5) to be masked.
  static TPixelBuffer Picture() {
    TPixelBuffer P;
    P.SetSize(3, 2);
    P.Pixels = {RGBPixel(255, 0, 0), RGBPixel(0, 255, 0),     RGBPixel(0, 0, 255),
                RGBPixel(9, 9, 9),   RGBPixel(255, 255, 255), RGBPixel(9, 9, 9)};
    return P;
  }
  // Compresses a W x H picture of one colour to JPEG in memory at quality 95. The same row of RGB
  // triples is passed for every scanline until next_scanline reaches the height.
  static std::vector<uint8_t> Jpeg(int W, int H, uint8_t R, uint8_t G, uint8_t B) {
    jpeg_compress_struct C;
    jpeg_error_mgr E;
    C.err = jpeg_std_error(&E);
    jpeg_create_compress(&C);
    unsigned char* Out = nullptr;
    unsigned long Size = 0;
    // The memory destination allocates and grows its own buffer; Out and Size hold the full data
    // only after jpeg_finish_compress.
    jpeg_mem_dest(&C, &Out, &Size);
    C.image_width = static_cast<JDIMENSION>(W);
    C.image_height = static_cast<JDIMENSION>(H);
    C.input_components = 3;
    C.in_color_space = JCS_RGB;
    // jpeg_set_defaults reads in_color_space and input_components, so both must be set before this
    // call.
    jpeg_set_defaults(&C);
    jpeg_set_quality(&C, 95, TRUE);
    jpeg_start_compress(&C, TRUE);
    std::vector<uint8_t> Row;
    for (int X = 0; X < W; ++X) Row.insert(Row.end(), {R, G, B});
    while (C.next_scanline < C.image_height) {
      JSAMPROW P = Row.data();
      jpeg_write_scanlines(&C, &P, 1);
    }
    jpeg_finish_compress(&C);
    std::vector<uint8_t> Data(Out, Out + Size);
    jpeg_destroy_compress(&C);
    // The memory destination's buffer belongs to the caller and is freed with free(), after its
    // bytes have been copied into Data.
    free(Out);
    return Data;
  }
  // The per-test directory: created in SetUp and removed with its contents in TearDown.
  std::filesystem::path Dir;
};

// BMP and GIF must come back with exact pixels. JPEG is lossy, so only the size and the centre
// pixel's red and green are checked, each within 6 of the source.
TEST_F(HtmlImages, FilesOfEveryFormat) {
  const TPixelBuffer P = Picture();
  auto Bmp1 = LoadImageFile(Write("a.bmp", Bmp(P)), true);
  ASSERT_TRUE(Bmp1);
  EXPECT_EQ(Bmp1->Pixels, P.Pixels);

  gifbuild::Frame F;
  F.Width = 2;
  F.Height = 1;
  // Indexes into Palette4; the expected pixels show that index 1 is red and index 3 is blue.
  F.Pixels = {1, 3};
  auto Gif = LoadImageFile(Write("b.gif", gifbuild::Build(2, 1, gifbuild::Palette4(), {F})), true);
  ASSERT_TRUE(Gif);
  EXPECT_EQ(Gif->Pixels, (std::vector<uint32_t>{RGBPixel(255, 0, 0), RGBPixel(0, 0, 255)}));

  auto Jpg = LoadImageFile(Write("c.jpg", Jpeg(16, 8, 200, 40, 40)), true);
  ASSERT_TRUE(Jpg);
  EXPECT_EQ(Jpg->Width, 16);
  EXPECT_EQ(Jpg->Height, 8);
  // Pixels are 0xRRGGBB words, so red sits in bits 16 to 23 and green in bits 8 to 15.
  uint32_t Mid = Jpg->At(8, 4);
  EXPECT_NEAR(int((Mid >> 16) & 0xFF), 200, 6);
  EXPECT_NEAR(int((Mid >> 8) & 0xFF), 40, 6);

  // A PNG signature with nothing after it, a BMP header cut off after five bytes, and a missing
  // file each give no picture at all.
  const std::vector<uint8_t> PngBytes = {0x89, 'P', 'N', 'G', 13, 10, 26, 10, 0, 0, 0, 0};
  EXPECT_FALSE(LoadImageFile(Write("d.png", PngBytes), true));
  EXPECT_FALSE(LoadImageFile(Write("e.bmp", {'B', 'M', 1, 2, 3}), true));
  EXPECT_FALSE(LoadImageFile((Dir / "missing.bmp").string(), true));
}

// With NotTransp no mask is made. With LLCorner every pixel equal to the lower left one is marked,
// here indexes 3 and 5. A GIF whose frame has a transparent index switches Kind to TrGif and marks
// the pixels of that index.
TEST_F(HtmlImages, TransparencyKindsGiveMasks) {
  const TPixelBuffer P = Picture();
  const std::string BmpPath = Write("t.bmp", Bmp(P));
  std::unique_ptr<TMaskBuffer> Mask;
  uint8_t Kind = NotTransp;
  ASSERT_TRUE(LoadImageAndMask(BmpPath, Kind, Mask));
  EXPECT_FALSE(Mask);
  Kind = LLCorner;
  ASSERT_TRUE(LoadImageAndMask(BmpPath, Kind, Mask));
  ASSERT_TRUE(Mask);
  EXPECT_EQ(Mask->Bits, (std::vector<uint8_t>{0, 0, 0, 1, 0, 1}));

  gifbuild::Frame F;
  F.Width = 3;
  F.Height = 1;
  F.Pixels = {2, 1, 2};
  F.TransparentIndex = 2;
  const std::string GifPath = Write("t.gif", gifbuild::Build(3, 1, gifbuild::Palette4(), {F}));
  Kind = NotTransp;
  // Kind is both input and output: it goes in as NotTransp and comes back as TrGif because the
  // frame declares transparent index 2.
  auto G = LoadImageAndMask(GifPath, Kind, Mask);
  ASSERT_TRUE(G);
  EXPECT_EQ(Kind, TrGif);
  ASSERT_TRUE(Mask);
  EXPECT_EQ(Mask->Bits, (std::vector<uint8_t>{1, 0, 1}));
  Kind = NotTransp;
  // A missing GIF gives no picture even though Kind asked for nothing special.
  EXPECT_FALSE(LoadImageAndMask((Dir / "none.gif").string(), Kind, Mask));
}

// Pictures have a bound of their own, far above the documents' 16 MB; a file is read once
// whatever the transparency probes look at.
TEST_F(HtmlImages, LargePicturesLoadAndEveryFileIsReadOnce) {
  // 2400 x 2400 pixels are enough for the BMP bytes to exceed MaxDocumentBytes; the ASSERT_GT
  // keeps the test meaningful only while that holds.
  TPixelBuffer Large;
  Large.SetSize(2400, 2400, RGBPixel(0, 128, 255));
  const std::vector<uint8_t> LargeBytes = Bmp(Large);
  ASSERT_GT(LargeBytes.size(), MaxDocumentBytes);
  const std::string LargePath = Write("large.bmp", LargeBytes);
  auto Loaded = LoadImageFile(LargePath, true);
  ASSERT_TRUE(Loaded);
  EXPECT_EQ(Loaded->Width, 2400);
  EXPECT_EQ(Loaded->At(1200, 1200), RGBPixel(0, 128, 255));

  gifbuild::Frame F;
  F.Width = 3;
  F.Height = 1;
  F.Pixels = {2, 1, 2};
  F.TransparentIndex = 2;
  const std::vector<uint8_t> GifBytes = gifbuild::Build(3, 1, gifbuild::Palette4(), {F});
  const std::vector<uint8_t> SmallBmp = Bmp(Picture());
  // Each case pairs a file name with its bytes. bmp.gif and bmp.png hold BMP data under another
  // extension, so the byte count must hold however the loader settles the real type.
  struct Case {
    const char* Name;
    const std::vector<uint8_t>& Data;
  } Cases[] = {{"t.gif", GifBytes}, {"bmp.gif", SmallBmp}, {"bmp.png", SmallBmp}, {"t.bmp", SmallBmp}};
  for (const Case& C : Cases) {
    const std::string Path = Write(C.Name, C.Data);
    std::unique_ptr<TMaskBuffer> Mask;
    uint8_t Kind = NotTransp;
    // PictureBytesRead is a running total, so each case measures the difference. It must equal the
    // file size exactly: probing and decoding together count every byte once.
    const uint64_t Before = PictureBytesRead();
    EXPECT_TRUE(LoadImageAndMask(Path, Kind, Mask)) << C.Name;
    EXPECT_EQ(PictureBytesRead() - Before, C.Data.size()) << C.Name;
  }
  // The probes of a file read its head only.
  const std::string Head = Write("head.gif", LargeBytes);
  // A large BMP saved under a .gif name. DetectImageFileType still reports itBMP from the content,
  // the GIF transparency probe finds no colour, and the two together may read at most 11 + 790
  // bytes of a file several megabytes long.
  const uint64_t Before = PictureBytesRead();
  int32_t Colour = 0;
  EXPECT_EQ(DetectImageFileType(Head), itBMP);
  EXPECT_FALSE(GifFileTransparentColor(Head, Colour));
  EXPECT_LE(PictureBytesRead() - Before, 11u + 790u);
}

// Nineteen bytes are too few to load and a null stream is refused. A BMP stream with LLCorner gets
// a mask with the grey lower left pixel (index 3) set. A JPEG resets Kind to NotTransp and drops
// the mask. The single-colour GIF stream built at the end gives no picture through this call.
TEST_F(HtmlImages, Streams) {
  uint8_t Kind = LLCorner;
  std::unique_ptr<TMaskBuffer> Mask;
  TMemoryStream Short;
  std::vector<uint8_t> Few(19, 'B');
  Short.Write(Few.data(), 19);
  EXPECT_FALSE(LoadImageFromStream(&Short, Kind, Mask));
  EXPECT_FALSE(LoadImageFromStream(nullptr, Kind, Mask));

  std::vector<uint8_t> Data = Bmp(Picture());
  TMemoryStream S;
  S.Write(Data.data(), static_cast<int64_t>(Data.size()));
  auto P = LoadImageFromStream(&S, Kind, Mask);
  ASSERT_TRUE(P);
  ASSERT_TRUE(Mask);
  EXPECT_EQ(Mask->Bits[3], 1);

  std::vector<uint8_t> J = Jpeg(8, 8, 0, 0, 255);
  TMemoryStream JS;
  JS.Write(J.data(), static_cast<int64_t>(J.size()));
  Kind = LLCorner;
  EXPECT_TRUE(LoadImageFromStream(&JS, Kind, Mask));
  EXPECT_EQ(Kind, NotTransp);
  // Mask held the BMP's mask from the previous call; after the JPEG it is empty.
  EXPECT_FALSE(Mask);

  gifbuild::Frame F;
  F.Width = F.Height = 4;
  F.Pixels.assign(16, 1);
  std::vector<uint8_t> Gif = gifbuild::Build(4, 4, gifbuild::Palette4(), {F});
  TMemoryStream GS;
  GS.Write(Gif.data(), static_cast<int64_t>(Gif.size()));
  EXPECT_FALSE(LoadImageFromStream(&GS, Kind, Mask));
}

// The 2 x 2 picture has its mask bit at (1,0), so that pixel leaves the blue background. Drawn
// again as 4 x 4 from x = 2, each source pixel covers 2 x 2 target pixels. Target (5,1) comes from
// source (1,0), still masked, and (4,3) comes from source (1,1).
TEST_F(HtmlImages, TransparentPainting) {
  TBitmap Target;
  Target.SetSize(6, 4);
  Target.Canvas()->Brush()->SetColor(clBlue);
  Target.Canvas()->FillRect(TRect(0, 0, 6, 4));
  TPixelBuffer Img;
  Img.SetSize(2, 2);
  Img.Pixels = {RGBPixel(255, 0, 0), RGBPixel(0, 255, 0), RGBPixel(255, 255, 255), RGBPixel(10, 20, 30)};
  TMaskBuffer M;
  M.SetSize(2, 2, 0);
  // A mask value of 1 leaves the pixel out; 0 paints it.
  M.At(1, 0) = 1;
  DrawTransparentImage(Target.Canvas(), Img, &M, 0, 0, 2, 2);
  EXPECT_EQ(Target.PixelColor(0, 0), clRed);
  EXPECT_EQ(Target.PixelColor(1, 0), clBlue);  // left out
  EXPECT_EQ(Target.PixelColor(0, 1), clWhite);
  EXPECT_EQ(Target.PixelColor(1, 1), RGB(10, 20, 30));
  DrawTransparentImage(Target.Canvas(), Img, &M, 2, 0, 4, 4);  // stretched twice
  EXPECT_EQ(Target.PixelColor(2, 0), clRed);
  EXPECT_EQ(Target.PixelColor(5, 1), clBlue);
  EXPECT_EQ(Target.PixelColor(4, 3), RGB(10, 20, 30));

  gifbuild::Frame F;
  F.Width = 2;
  F.Height = 1;
  F.Pixels = {0, 2};
  F.TransparentIndex = 0;
  std::vector<uint8_t> Data = gifbuild::Build(2, 1, gifbuild::Palette4(), {F});
  // CreateGifFromBytes reports through NonAnimated, which this test does not check.
  bool NonAnimated;
  auto G = CreateGifFromBytes(Data.data(), Data.size(), NonAnimated);
  ASSERT_TRUE(G);
  // The GIF is made visible before DrawGif. After drawing, DrawTop holds the y it was drawn at, 3.
  G->SetVisible(true);
  DrawGif(Target.Canvas(), *G, 0, 3, 2, 1);
  // Index 0 is the frame's transparent index, so the blue background shows at (0,3); index 2
  // paints lime at (1,3).
  EXPECT_EQ(Target.PixelColor(0, 3), clBlue);
  EXPECT_EQ(Target.PixelColor(1, 3), clLime);
  EXPECT_EQ(G->DrawTop, 3);
}

// The last two arguments choose the picture's rows. Rows 1 and 2 drawn at y 0 put green at (0,0),
// and the masked white row leaves (0,1) blue.
TEST_F(HtmlImages, PrintingStrips) {
  TBitmap Target;
  Target.SetSize(4, 4);
  Target.Canvas()->Brush()->SetColor(clBlue);
  Target.Canvas()->FillRect(TRect(0, 0, 4, 4));
  TPixelBuffer Img;
  Img.SetSize(1, 3);
  Img.Pixels = {RGBPixel(255, 0, 0), RGBPixel(0, 255, 0), RGBPixel(255, 255, 255)};
  TMaskBuffer M;
  M.SetSize(1, 3, 0);
  M.Bits[2] = 1;
  PrintTransparentImage(Target.Canvas(), 0, 0, 1, 2, Img, M, 1, 2);  // rows 1 and 2 only
  EXPECT_EQ(Target.PixelColor(0, 0), clLime);
  EXPECT_EQ(Target.PixelColor(0, 1), clBlue);
  PrintTransparentImage(Target.Canvas(), 2, 0, 1, 1, Img, M, 2, 5);  // beyond the picture: nothing
  PrintTransparentImage(Target.Canvas(), 2, 0, 1, 1, Img, M, 0, 0);
  // (2,0) stays blue after both calls, so neither a range past the picture's three rows nor the
  // range 0, 0 paints anything.
  EXPECT_EQ(Target.PixelColor(2, 0), clBlue);
  // PrintImage takes no mask, so the white third row, masked above, reaches (3,2) here.
  PrintImage(Target.Canvas(), 3, 0, 1, 3, Img);
  EXPECT_EQ(Target.PixelColor(3, 2), clWhite);
}

TEST_F(HtmlImages, CursorsAreRegistered) {
  InstallViewerCursors();
  // One install call must register every id from crLinkHand to crDownScroll; the loop assumes
  // those ids are contiguous.
  for (int Id = crLinkHand; Id <= crDownScroll; ++Id) EXPECT_TRUE(Screen->HasCursor(Id)) << Id;
}

}  // namespace
