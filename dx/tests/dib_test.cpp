/*
 * Tests the DIB image class: round trips through BMP bytes at every depth, row sizes and pixel
 * addressing, top-down, bottom-up and core-header files, the messages raised for bad files,
 * run-length data kept inside the image, copy-on-write sharing, platform bitmaps, the picture
 * system and the clipboard. The helpers in the anonymous namespace build BMP files byte by byte in
 * memory. Load passes those bytes through a memory stream to LoadFromStream, and Save reads back
 * what SaveToStream wrote, so most tests compare pixels after a full encode and decode.
 */
#include "dx/dib.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/gui/controls.h"

namespace {

// Little-endian encoding of the N low bytes of V, least significant first: Le(0x1234, 2) gives the
// bytes 0x34, 0x12.
std::string Le(uint32_t V, int N) {
  std::string s;
  for (int i = 0; i < N; ++i) s += static_cast<char>((V >> (8 * i)) & 255);
  return s;
}

// A BMP file: header of 12 or 40 bytes, optional masks, colour table bytes and pixel bytes.
std::string Bmp(int HeaderSize, int W, int H, int Bits, uint32_t Compression, const std::string& Masks,
                const std::string& Table, const std::string& Pixels, uint32_t SizeImage = 0) {
  // Any size but 12 gets the 40-byte layout (32-bit width and height, compression, image size,
  // then 16 zero bytes for resolution and colour counts), while its first field declares
  // HeaderSize, so a size of 64 gives a header that claims more bytes than it has.
  std::string info;
  // The core header holds width and height in 16 bits, so negative heights or widths over 65535
  // need the longer form.
  if (HeaderSize == 12) {
    info = Le(12, 4) + Le(static_cast<uint32_t>(W), 2) + Le(static_cast<uint32_t>(H), 2) + Le(1, 2) +
           Le(static_cast<uint32_t>(Bits), 2);
  } else {
    info = Le(static_cast<uint32_t>(HeaderSize), 4) + Le(static_cast<uint32_t>(W), 4) +
           Le(static_cast<uint32_t>(H), 4) + Le(1, 2) + Le(static_cast<uint32_t>(Bits), 2) +
           Le(Compression, 4) + Le(SizeImage, 4) + std::string(16, '\0');
  }
  const std::string body = info + Masks + Table + Pixels;
  // The 14-byte file header: signature, whole file size, four reserved zero bytes, and the offset
  // of the pixel bits, which follow the header, the masks and the colour table.
  return "BM" + Le(static_cast<uint32_t>(14 + body.size()), 4) + Le(0, 4) +
         Le(static_cast<uint32_t>(14 + info.size() + Masks.size() + Table.size()), 4) + body;
}

// Rewinds after writing so that LoadFromStream reads from the first byte.
void Load(TDIB& D, const std::string& Bytes) {
  TMemoryStream m;
  m.WriteString(Bytes);
  m.SetPosition(0);
  D.LoadFromStream(&m);
}

std::string Save(TDIB& D) {
  TMemoryStream m;
  D.SaveToStream(&m);
  m.SetPosition(0);
  // Rewinds and returns every byte the stream holds.
  return m.ReadString(m.Size());
}

}  // namespace

TEST(DIB, EveryDepthRoundTripsThroughAFile) {
  struct Case {
    int Bits;
    TDIBPixelFormat Pf;
    uint32_t Values[3];
  } cases[] = {
      {1, MakeDIBPixelFormat(8, 8, 8), {1, 0, 1}},
      {4, MakeDIBPixelFormat(8, 8, 8), {15, 3, 9}},
      {8, MakeDIBPixelFormat(8, 8, 8), {255, 7, 128}},
      {16, MakeDIBPixelFormat(5, 5, 5), {0x7FFF, 0x1234, 0x0001}},
      {16, MakeDIBPixelFormat(5, 6, 5), {0xFFFF, 0xF800, 0x07E0}},
      {24, MakeDIBPixelFormat(8, 8, 8), {0xABCDEF, 0x010203, 0xFF0000}},
      {32, MakeDIBPixelFormat(8, 8, 8), {0x00ABCDEF, 0x00FFFFFF, 0x00000001}},
  };
  for (const Case& c : cases) {
    TDIB a;
    a.SetPixelFormat(c.Pf);
    a.SetSize(5, 3, c.Bits);
    TRGBQuads table{};
    table[1] = TRGBQuad{10, 20, 30, 0};
    a.SetColorTable(table);
    // Each row gets its own value at x = y + 1 while x = 0 stays zero, so a row swap or a wrong
    // bit order shows as a wrong value.
    for (int y = 0; y < 3; ++y) a.SetPixels(y + 1, y, c.Values[y]);
    TDIB b;
    Load(b, Save(a));
    ASSERT_EQ(b.Width(), 5) << c.Bits;
    ASSERT_EQ(b.Height(), 3);
    ASSERT_EQ(b.BitCount(), c.Bits);
    // At 16 bits only the red mask tells the 5-5-5 layout from the 5-6-5 one.
    EXPECT_EQ(b.PixelFormat().RBitMask, c.Pf.RBitMask) << c.Bits;
    for (int y = 0; y < 3; ++y) {
      EXPECT_EQ(b.Pixels(y + 1, y), c.Values[y]) << c.Bits << " row " << y;
      EXPECT_EQ(b.Pixels(0, y), 0u);
    }
    // Only depths up to 8 bits keep a colour table to compare.
    if (c.Bits <= 8) {
      EXPECT_EQ(b.ColorTable()[1], table[1]);
    }
  }
}

TEST(DIB, RowSizesAndPixelAddressing) {
  TDIB d;
  d.SetSize(3, 2, 24);
  // 3 pixels of 3 bytes make 9, padded to a multiple of 4 gives 12; two rows make 24.
  EXPECT_EQ(d.WidthBytes(), 12);
  EXPECT_EQ(d.Size(), 24);
  d.SetPixels(0, 0, 0x112233);
  // 24-bit values are stored high byte first: bytes 0x11, 0x22, 0x33 at the row start.
  EXPECT_EQ(d.ScanLineReadOnly(0)[0], 0x11);
  EXPECT_EQ(d.ScanLineReadOnly(0)[2], 0x33);
  EXPECT_EQ(d.PixelRGB(0, 0), 0x332211u);
  // At 1 bit the leftmost pixel is the high bit of its byte: pixels 0 and 8 each give 0x80, in
  // bytes 0 and 1.
  d.SetSize(9, 1, 1);
  d.SetPixels(0, 0, 1);
  d.SetPixels(8, 0, 1);
  EXPECT_EQ(d.ScanLineReadOnly(0)[0], 0x80);
  EXPECT_EQ(d.ScanLineReadOnly(0)[1], 0x80);
  d.SetPixels(9, 0, 1);  // outside: nothing
  EXPECT_EQ(d.Pixels(9, 0), 0u);
}

TEST(DIB, TopDownAndBottomUpFilesGiveTheSamePixelsAndCoreHeadersLoad) {
  // Each entry is 4 little-endian bytes, so 0xFF0000 lands as blue 0, green 0, red 0xFF: index 1
  // is red. The 252 zero entries added below fill the table to 256.
  const std::string table = Le(0x000000, 4) + Le(0xFF0000, 4) + Le(0x00FF00, 4) + Le(0x0000FF, 4);
  // 2 x 2 at 8 bits: top row (1, 2), bottom row (3, 0); rows padded to 4 bytes.
  const std::string bottomUp = std::string("\x03\x00\x00\x00\x01\x02\x00\x00", 8);
  const std::string topDown = std::string("\x01\x02\x00\x00\x03\x00\x00\x00", 8);
  TDIB a, b, c;
  Load(a, Bmp(40, 2, 2, 8, 0, "", table + std::string(252 * 4, '\0'), bottomUp));
  // A negative height marks top-down rows, so the same picture is stored with its rows in the
  // opposite order.
  Load(b, Bmp(40, 2, -2, 8, 0, "", table + std::string(252 * 4, '\0'), topDown));
  std::string core;
  // The core header's table has 3-byte entries; entry 1, bytes 3 to 5, becomes blue 0, green 0,
  // red 0xFF, matching index 1 of the 4-byte table.
  for (int i = 0; i < 256; ++i) core += std::string("\x00\x00\x00", 3);
  core.replace(3, 3, std::string("\x00\x00\xFF", 3));
  Load(c, Bmp(12, 2, 2, 8, 0, "", core, bottomUp));
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 2; ++x) {
      EXPECT_EQ(a.Pixels(x, y), b.Pixels(x, y));
      EXPECT_EQ(a.Pixels(x, y), c.Pixels(x, y));
    }
  // y = 0 is the top row in every layout: pixel (0, 0) is index 1 and (0, 1) index 3.
  EXPECT_EQ(a.Pixels(0, 0), 1u);
  EXPECT_EQ(a.Pixels(0, 1), 3u);
  EXPECT_EQ(a.PixelRGB(0, 0), 0xFF0000u);
  EXPECT_EQ(c.PixelRGB(0, 0), 0xFF0000u);
}

TEST(DIB, BadFilesRaiseTheirMessages) {
  const std::string px(4, '\0');
  // The cases: a wrong signature, a file cut after three bytes, a header claiming 64 bytes, 16-bit
  // bit fields whose red and green masks share bit 0x400, a bit count of 7, a compression of 9,
  // huge dimensions (100000 by 100000 at 32 bits, or a width of 0x7FFFFFFF), and a 4 by 4 24-bit
  // image with 4 pixel bytes where 48 are needed.
  struct Case {
    std::string Bytes;
    std::string Message;
  } cases[] = {
      {"BX" + std::string(60, '\0'), "DIB is invalid"},
      {"BM\x01", "DIB is invalid"},
      {Bmp(64, 1, 1, 24, 0, "", "", px), "DIB is invalid"},
      {Bmp(40, 1, 1, 16, 3, Le(0x7C00, 4) + Le(0x7E0, 4) + Le(0x1F, 4), "", px), "PixelFormat in invalid"},
      {Bmp(40, 1, 1, 7, 0, "", "", px), "Bitcount in invalid (7)"},
      {Bmp(40, 1, 1, 24, 9, "", "", px), "DIB is invalid"},
      {Bmp(40, 100000, 100000, 32, 0, "", "", px), "DIB is invalid"},
      {Bmp(40, 0x7FFFFFFF, 2, 32, 0, "", "", px), "DIB is invalid"},
      {Bmp(40, 4, 4, 24, 0, "", "", px), "Stream read error"},
      // Bit-field masks as wide as the whole pixel, or whose channels together pass 32 bits.
      {Bmp(40, 1, 1, 32, 3, Le(0xFFFFFFFF, 4) + Le(0xFFFFFFFF, 4) + Le(0xFFFFFFFF, 4), "", px),
       "PixelFormat in invalid"},
      {Bmp(40, 1, 1, 32, 3, Le(0xFF000000, 4) + Le(0xFFFF, 4) + Le(0xFFFF, 4), "", px),
       "PixelFormat in invalid"},
  };
  for (const Case& c : cases) {
    TDIB d;
    try {
      Load(d, c.Bytes);
      // Reaching here means the load accepted a bad file.
      ADD_FAILURE() << "loaded: " << c.Message;
    } catch (const Exception& e) {
      EXPECT_EQ(e.Message(), c.Message);
    }
  }
  TDIB ok;
  // A valid 5-6-5 file: the pixel's red bits 0xF800 give a red of 0xF8, its five bits moved to the
  // top of the byte with zeros below.
  Load(ok, Bmp(40, 1, 1, 16, 3, Le(0xF800, 4) + Le(0x7E0, 4) + Le(0x1F, 4), "", Le(0xF800, 4)));
  EXPECT_EQ(ok.PixelRGB(0, 0), 0xF80000u);
  // MakeDIBPixelFormatMask keeps the mask as given and counts its bits, while MakeDIBPixelFormat
  // builds masks from counts with red above green and blue: 8, 8, 8 shifts red up by 16 to
  // 0xFF0000.
  const TDIBPixelFormat wide = MakeDIBPixelFormatMask(0xFFFFFFFF, 0xFFFF, 0xFFFF);
  EXPECT_EQ(wide.RBitCount, 32);
  EXPECT_EQ(wide.RBitMask, 0xFFFFFFFFu);
  EXPECT_EQ(MakeDIBPixelFormat(32, 16, 16).RBitMask, 0u);  // shifted out entirely
  EXPECT_EQ(MakeDIBPixelFormat(8, 8, 8).RBitMask, 0xFF0000u);
  TDIB empty;
  // An empty stream loads without raising and leaves an empty image.
  Load(empty, "");
  EXPECT_TRUE(empty.Empty());
}

TEST(DIB, RunLengthDataStaysInsideTheImage) {
  const std::string table(256 * 4, '\0');
  // RLE8, 4 x 2: a run of 200 pixels, a delta far away, a literal longer than the data, end.
  const std::string rle = std::string("\xC8\x05\x00\x00\x02\x07", 6) + std::string("\x00\x02\x50\x50", 4) +
                          std::string("\x00\x09\x01\x02", 4);
  TDIB d;
  // Compression 1 is RLE8. Trace: 0xC8 0x05 runs index 5 over 200 pixels, clipped to the 4 of the
  // bottom row; 0x00 0x00 ends the line; 0x02 0x07 puts index 7 at x 0 and 1 of the top row; the
  // delta and the literal then write nothing inside the image.
  Load(d, Bmp(40, 4, 2, 8, 1, "", table, rle, static_cast<uint32_t>(rle.size())));
  for (int x = 0; x < 4; ++x) EXPECT_EQ(d.Pixels(x, 1), 5u) << x;  // bottom row: the clipped run
  EXPECT_EQ(d.Pixels(0, 0), 7u);
  EXPECT_EQ(d.Pixels(1, 0), 7u);
  // RLE4: nibbles alternate, high first; a literal of 3 pixels is padded.
  const std::string rle4 = std::string("\x05\xAB", 2) + std::string("\x00\x00", 2) +
                           std::string("\x00\x03\x12\x30", 4) + std::string("\x00\x01", 2);
  TDIB f;
  // Compression 2 is RLE4. 0x05 0xAB gives A, B, A, B, A, of which 4 fit the bottom row; 0x00 0x00
  // ends the line; 0x00 0x03 is a literal 1, 2, 3 in the bytes 0x12 0x30; 0x00 0x01 ends the
  // bitmap, leaving the top row's x = 3 at 0.
  Load(f, Bmp(40, 4, 2, 4, 2, "", std::string(16 * 4, '\0'), rle4, static_cast<uint32_t>(rle4.size())));
  const uint32_t bottom[4] = {0xA, 0xB, 0xA, 0xB}, top[4] = {1, 2, 3, 0};
  for (int x = 0; x < 4; ++x) {
    EXPECT_EQ(f.Pixels(x, 1), bottom[x]) << x;
    EXPECT_EQ(f.Pixels(x, 0), top[x]) << x;
  }
  // A compressed size larger than the file is refused.
  TDIB g;
  EXPECT_THROW(Load(g, Bmp(40, 4, 2, 8, 1, "", table, rle, 100000)), EInvalidGraphic);
}

TEST(DIB, CopiesShareUntilWritten) {
  TDIB a;
  a.SetSize(2, 2, 8);
  a.SetPixels(0, 0, 9);
  TDIB b;
  // Assign shares the pixel data: both images report the same share count, at least 2.
  b.Assign(&a);
  EXPECT_EQ(a.ShareCount(), b.ShareCount());
  EXPECT_GE(a.ShareCount(), 2);
  // Writing a pixel gives b its own copy: a keeps 9 and its count drops back to 1.
  b.SetPixels(0, 0, 4);
  EXPECT_EQ(a.Pixels(0, 0), 9u);
  EXPECT_EQ(b.Pixels(0, 0), 4u);
  EXPECT_EQ(a.ShareCount(), 1);
  TRGBQuads t{};
  t[0].rgbRed = 77;
  TDIB c;
  c.Assign(&a);
  // Writing the colour table separates the copy too.
  c.SetColorTable(t);
  EXPECT_EQ(a.ColorTable()[0].rgbRed, 0);
  EXPECT_EQ(c.ColorTable()[0].rgbRed, 77);
}

TEST(DIB, AssignsPlatformBitmaps) {
  TBitmap bmp;
  bmp.SetSize(3, 2);
  // The top byte 0xFF of the bitmap's 32-bit value is not kept; the DIB becomes 24-bit and
  // PixelRGB returns the low 24 bits.
  bmp.ScanLine(1)[2] = 0xFF123456;
  TDIB d;
  d.Assign(static_cast<const TGraphic*>(&bmp));
  EXPECT_EQ(d.BitCount(), 24);
  EXPECT_EQ(d.PixelRGB(2, 1), 0x123456u);
  TBitmap back;
  d.ToBitmap(back);
  // Only the low 24 bits are compared.
  EXPECT_EQ(back.ScanLine(1)[2] & 0xFFFFFF, 0x123456u);
}

// The picture system reads ".dib" files as TDIBs (a picture's copy shares the image) and the
// picture dialogs offer them.
TEST(DIB, IsThePictureSystemsFormatForDibFiles) {
  TDIB a;
  a.SetSize(4, 2, 24);
  a.SetPixels(3, 1, 0x102030);
  // mkdtemp replaces the X's with a unique name and creates the directory.
  char dir[] = "/tmp/vx-dib-XXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  // The upper-case extension still selects the DIB reader.
  const std::string name = std::string(dir) + "/obraz.DIB";
  a.SaveToFile(name);
  TPicture pic;
  pic.LoadFromFile(name);
  auto* read = dynamic_cast<TDIB*>(pic.Graphic());
  ASSERT_NE(read, nullptr);
  EXPECT_EQ(read->Pixels(3, 1), 0x102030u);
  TPicture copy;
  // Assigning the picture shares the image instead of copying it.
  copy.Assign(&pic);
  auto* shared = dynamic_cast<TDIB*>(copy.Graphic());
  ASSERT_NE(shared, nullptr);
  EXPECT_EQ(shared->ShareCount(), read->ShareCount());
  EXPECT_GE(read->ShareCount(), 2);
  EXPECT_NE(GraphicFilter().find("|Device Independent Bitmap (*.dib)|*.dib"), std::string::npos);
  std::remove(name.c_str());
  rmdir(dir);
}

// Through the clipboard as a device-independent bitmap (format 8): the same image comes back at
// every depth, and another program sees the picture.
TEST(DIB, GoesToTheClipboardAndComesBack) {
  // The clipboard needs an initialised application; the global one is replaced for the test and
  // put back at the end.
  TApplication* saved = Application;
  Application = new TApplication(nullptr);
  Application->Initialize();
  for (int bits : {8, 24, 32}) {
    SCOPED_TRACE(bits);
    TDIB a;
    a.SetSize(5, 3, bits);
    TRGBQuads table{};
    table[1] = TRGBQuad{200, 100, 50, 0};
    a.SetColorTable(table);
    // Raw values: an index at 8 bits, the bytes blue, green, red at 24, the masks' 0x00RRGGBB at 32.
    a.SetPixels(4, 2, bits == 8 ? 1u : bits == 24 ? 0xC86432u : 0x3264C8u);
    a.SaveToClipboardFormat(Clipboard());
    EXPECT_TRUE(Clipboard()->HasFormat(CF_DIB));
    TDIB b;
    b.LoadFromClipboardFormat(Clipboard());
    ASSERT_EQ(b.Width(), 5);
    ASSERT_EQ(b.Height(), 3);
    EXPECT_EQ(b.BitCount(), bits);
    EXPECT_EQ(b.PixelRGB(4, 2), 0x3264C8u);
    EXPECT_EQ(b.PixelRGB(0, 0), 0u);
    TBitmap seen;
    // The same clipboard content read as a platform bitmap.
    ASSERT_TRUE(Clipboard()->GetBitmap(&seen));
    EXPECT_EQ(seen.PixelColor(4, 2), RGB(0x32, 0x64, 0xC8));
  }
  Clipboard()->Clear();
  TDIB empty;
  empty.SetSize(2, 2, 24);
  // With the clipboard cleared, loading empties the DIB instead of keeping its 2 by 2 image.
  empty.LoadFromClipboardFormat(Clipboard());
  EXPECT_TRUE(empty.Empty());
  delete Application;
  Application = saved;
}
