#include <gtest/gtest.h>

#include <cstdio>

#include "htmlview/htmlbuilder.h"
#include "htmlview/htmlpre.h"
#include "htmlview/htmltable.h"
#include "htmlview/readhtml.h"
#include "platform/gui/graphics.h"
#include "tree_helpers.h"

namespace {

// The section tree as text: blocks as tag(children), paragraphs as "text" (breaks as |).
std::string Tree(TCellBasic& Cell) {
  std::string R;
  for (int I = 0; I < Cell.Count(); ++I) {
    if (!R.empty()) R += " ";
    TSectionBase* S = Cell[I];
    if (auto* Li = dynamic_cast<TBlockLI*>(S)) {
      R += "li" + Li->MarkerText() + "(" + Tree(Li->Content) + ")";
    } else if (auto* B = dynamic_cast<TBlock*>(S)) {
      R += B->Content.OwnerTag + "(" + Tree(B->Content) + ")";
    } else if (dynamic_cast<THorzLine*>(S)) {
      R += "rule";
    } else if (auto* T = dynamic_cast<TSection*>(S)) {
      if (T->Preformatted()) R += "pre";
      std::string Text = T->Text;
      for (char& C : Text)
        if (C == BrkMark) C = '|';
      R += "\"" + Text + "\"";
    }
  }
  return R;
}

const TMyFont& BaseFont() {
  static TMyFont* F = [] {
    auto* Font = new TMyFont();
    Font->SetName("Courier New");
    Font->SetSize(10);
    return Font;
  }();
  return *F;
}

TEST(HtmlBuilder, SectionTrees) {
  struct Case {
    const char *Html, *Tree;
  } Cases[] = {
      {"plain  text", "\"plain text\""},
      {"", ""},
      {"<p>one<p>two", "p(\"one\") p(\"two\")"},
      {"a<br>b", "\"a|b\""},
      {"<h1>Title</h1>body", "h1(\"Title\") \"body\""},
      {"<ul><li>x<li>y</ul>", "ul(li(\"x\") li(\"y\"))"},
      {"<ol type=i><li>x<li>y</ol>", "ol(lii.(\"x\") liii.(\"y\"))"},
      {"<div>a<div>b</div>c</div>", "div(\"a\" div(\"b\") \"c\")"},
      {"x<hr>y", "\"x\" hr(rule) \"y\""},
      {"<pre>a  b\n  c</pre>d", "pre(pre\"a  b|  c\") \"d\""},
      {"<pre></pre>", "pre(pre\"\")"},
      {"<ul><li>a<ul><li>b</ul></ul>", "ul(li(\"a\" ul(li(\"b\"))))"},
      {"</div></p></ul>text", "\"text\""},
      {"<b>bold</b> <i>it</i>", "\"bold it\""},
  };
  for (const Case& C : Cases) {
    TSectionList Doc;
    ParseHtmlDocument(C.Html, &Doc, BaseFont());
    EXPECT_EQ(Tree(Doc), C.Tree) << C.Html;
  }
}

TEST(HtmlBuilder, FontRunsFollowTheMarkup) {
  TSectionList Doc;
  ParseHtmlDocument("a<b>b<i>c</i></b>d", &Doc, BaseFont());
  ASSERT_EQ(Doc.Count(), 1);
  auto* S = dynamic_cast<TSection*>(Doc[0]);
  ASSERT_NE(S, nullptr);
  const TFontStyles Expected[] = {0, fsBold, fsBold | fsItalic, 0};
  for (int I = 0; I < 4; ++I) EXPECT_EQ(S->Fonts.GetFontObjAt(I)->TheFont.Style(), Expected[I]) << I;
}

TEST(HtmlBuilder, SimplePageLaysOut) {
  TSectionList Doc;
  ParseHtmlDocument("<h2>Help</h2><p>Press the keys shown on the screen.<ul><li>one<li>two</ul><hr>", &Doc,
                    BaseFont());
  TBitmap Bmp;
  Bmp.SetSize(10, 10);
  int Curs = 0, Max = 0;
  const int Height = Doc.Arrange(Bmp.Canvas(), 0, Curs, Max, 0, 200);
  EXPECT_GT(Height, 0);
  int Last = -1;
  for (int I = 0; I < Doc.Count(); ++I) {
    EXPECT_GE(Doc[I]->TopY, Last) << I;  // blocks stack downwards
    Last = Doc[I]->TopY;
  }
  auto* P = dynamic_cast<TBlock*>(Doc[1]);
  ASSERT_NE(P, nullptr);
  auto* Text = dynamic_cast<TSection*>(P->Content[0]);
  ASSERT_NE(Text, nullptr);
  EXPECT_GE(Text->Lines.size(), 2u);  // the sentence wraps at 200 pixels
}

TEST(HtmlBuilder, MalformedMarkupRaisesOrBuilds) {
  TSectionList Doc;
  EXPECT_THROW(ParseHtmlDocument("text <!-- never closed", &Doc, BaseFont()), EParseError);
}

TEST(HtmlBuilderEvents, MetaSoundScriptAndLinkedSheets) {
  TSectionList Doc;
  std::vector<std::string> Log;
  TParseHandlers H;
  H.OnMeta = [&](const std::string& E, const std::string& N, const std::string& C) {
    Log.push_back("meta " + E + N + " " + C);
  };
  H.OnSoundRequest = [&](const std::string& Src, int Loop) {
    Log.push_back("sound " + Src + " " + std::to_string(Loop));
  };
  H.OnScript = [&](const std::string& N, const std::string& L, const std::string& S) {
    Log.push_back("script " + N + " " + L + " [" + S + "]");
  };
  H.OnStyleSheet = [&](const std::string& Href, std::string& Sheet, std::string& Base) {
    Log.push_back("sheet " + Href);
    Sheet = "p {\r\n color: #ff0000 }";
    Base = "dir/";
    return true;
  };
  ParseHtmlDocument(
      "<meta http-equiv=refresh content=5><bgsound src=a.wav loop=3><bgsound src=b.wav>"
      "<link rel=StyleSheet href=s.css><script language=js>if (a<b) x();\n</b></SCRIPT>"
      "<p>text",
      &Doc, BaseFont(), H);
  EXPECT_EQ(Log, (std::vector<std::string>{"meta refresh 5", "sound a.wav 3", "sound b.wav 1", "sheet s.css",
                                           "script  js [if (a<b) x();\r\n</b>]"}));
  // The linked sheet styles the paragraph; the script's markup did not reach the page.
  EXPECT_EQ(Tree(Doc), "p(\"text\")");
  auto* P = dynamic_cast<TBlock*>(Doc[0]);
  auto* S = dynamic_cast<TSection*>(P->Content[0]);
  EXPECT_EQ(S->Fonts.GetFontObjAt(0)->TheFont.Color() & 0xFFFFFF, 0x0000FF);
}

// A linked sheet as written by hand: a leading comment, rules and values broken over lines.
TEST(HtmlBuilderEvents, LinkedSheetKeepsEveryRule) {
  TSectionList Doc;
  TParseHandlers H;
  H.OnStyleSheet = [&](const std::string&, std::string& Sheet, std::string&) {
    Sheet = "/* Site colours */\nbody { color: #ff0000 }\r\np\n{ margin: 1px\n2px }\n";
    return true;
  };
  ParseHtmlDocument("<link rel=stylesheet href=site.css><body><p>text", &Doc, BaseFont(), H);
  auto* P = dynamic_cast<TBlock*>(Doc[0]);
  ASSERT_NE(P, nullptr);
  auto* S = dynamic_cast<TSection*>(P->Content[0]);
  ASSERT_NE(S, nullptr);
  EXPECT_EQ(S->Fonts.GetFontObjAt(0)->TheFont.Color() & 0xFFFFFF, 0x0000FF);
  const int Rule = Doc.Styles.IndexOf("p");
  ASSERT_GE(Rule, 0);
  const TProperties* Props = Doc.Styles.Objects(Rule);
  EXPECT_EQ(PropString(Props->Props[PropIndexOf("margin-top")]), "1px");
  EXPECT_EQ(PropString(Props->Props[PropIndexOf("margin-right")]), "2px");
}

// Pages declaring their character set are read as CP1250 text: by META CHARSET, by the
// HTTP-EQUIV form, by the XML declaration or by a byte-order mark.
TEST(HtmlBuilder, DeclaredCharacterSetsBecomeTheProgramsText) {
  struct Case {
    const char *Html, *Tree;
  } Cases[] = {
      {"<meta charset=\"utf-8\"><p>Za\xC5\xBC\xC3\xB3\xC5\x82\xC4\x87 \xC4\x84\xC5\x9A\xC5\xB9",
       "p(\"Za\xBF\xF3\xB3\xE6 \xA5\x8C\x8F\")"},
      {"<head><META HTTP-EQUIV=\"Content-Type\" CONTENT=\"text/html; charset=ISO-8859-2\"></head>"
       "<p>\xB1\xB6\xBC \xA1\xA6\xAC",
       "p(\"\xB9\x9C\x9F \xA5\x8C\x8F\")"},
      {"<meta http-equiv=content-type content='text/html;charset=windows-1250'><p>\xB9\x9C\x9F",
       "p(\"\xB9\x9C\x9F\")"},
      {"<meta charset=koi8-r><p>a\xC1", "p(\"a?\")"},
      {"\xEF\xBB\xBF<p>\xC5\xBC", "p(\"\xBF\")"},
      // Declarations that do not count: none, an unknown set, one inside a comment, one in the body.
      {"<p>\xB9\xC5\xBC", "p(\"\xB9\xC5\xBC\")"},
      {"<meta charset=x-no-such-set><p>\xC5\xBC", "p(\"\xC5\xBC\")"},
      {"<!-- <meta charset=utf-8> --><p>\xC5\xBC", "p(\"\xC5\xBC\")"},
      {"<body><meta charset=utf-8><p>\xC5\xBC", "p(\"\xC5\xBC\")"},
  };
  for (const auto& C : Cases) {
    TSectionList Doc;
    ParseHtmlDocument(C.Html, &Doc, BaseFont());
    EXPECT_EQ(Tree(Doc), C.Tree) << C.Html;
  }
  // The XML declaration names the set too (the declaration itself is read as text).
  TSectionList Xhtml;
  ParseHtmlDocument(
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<html><body><p>\xC5\x9B\xC4\x87</p></body></html>", &Xhtml,
      BaseFont());
  const std::string T = Tree(Xhtml);
  EXPECT_NE(T.find("p(\"\x9C\xE6\")"), std::string::npos) << T;
  EXPECT_EQ(DeclaredCharset("<?xml version='1.0' encoding='ISO-8859-2' ?><p>"), "iso-8859-2");
}

TEST(HtmlBuilderEvents, PlainTextKeepsEveryLine) {
  TSectionList Doc;
  ParsePlainText("a <b>\r\n\tc\n\nlast", &Doc, BaseFont());
  EXPECT_EQ(Tree(Doc), "pre\"a <b>\" pre\" c\" pre\"\" pre\"last\"");
}

TEST(HtmlBuilderEvents, Iso2022JpBecomesShiftJisAndNowrapCells) {
  TSectionList Doc;
  // "\x1b$B" then the pair 0x30 0x21 (a kanji), back to single bytes, then "a".
  ParseHtmlDocument("\x1b$B\x30\x21\x1b(Ba", &Doc, BaseFont());
  auto* S = dynamic_cast<TSection*>(Doc[0]);
  ASSERT_NE(S, nullptr);
  EXPECT_EQ(S->Text,
            "\x88\x9f"
            "a");
  EXPECT_EQ(S->Fonts[0]->TheFont.Charset(), 128);
  TSectionList Table;
  ParseHtmlDocument("<table><tr><td nowrap>a b c<td width=50 nowrap>d e</table>after words", &Table,
                    BaseFont());
  auto* T = TableAt(Table[0]);
  ASSERT_NE(T, nullptr);
  auto* Wrapless = dynamic_cast<TSection*>(T->Rows[0]->Items(0)->Cell[0]);
  auto* Fixed = dynamic_cast<TSection*>(T->Rows[0]->Items(1)->Cell[0]);
  ASSERT_TRUE(Wrapless && Fixed);
  EXPECT_EQ(Wrapless->BreakFlags.substr(0, 5), "nnnnn");
  EXPECT_EQ(Fixed->BreakFlags.substr(0, 3), "yyy");
  auto* After = dynamic_cast<TSection*>(Table[1]);
  ASSERT_NE(After, nullptr);
  EXPECT_EQ(After->BreakFlags.substr(0, 3), "yyy");  // the table's end ends the no-break region
}

// ---- fragments and what the builder makes of them ----

std::string ColourText(int32_t C) {
  char B[8];
  std::snprintf(B, sizeof B, "#%02X%02X%02X", C & 0xFF, (C >> 8) & 0xFF, (C >> 16) & 0xFF);
  return B;
}

// The look of a font run: b bold, i italic, a colour other than black, a character set other than
// the default one, and for a link its colours plain/visited/hover.
std::string RunLook(const TFontObj& F) {
  std::string L;
  if (F.TheFont.Style() & fsBold) L += "b";
  if (F.TheFont.Style() & fsItalic) L += "i";
  const int32_t C = ColorToRGB(F.TheFont.Color()) & 0xFFFFFF;
  if (C != 0 && !F.LinkFonts) L += ColourText(C);
  if (F.TheFont.Charset() != DEFAULT_CHARSET) L += "cs" + std::to_string(F.TheFont.Charset());
  if (F.LinkFonts)
    L += "link" + ColourText(F.LinkFonts->Ar[0].iColor & 0xFFFFFF) + "/" +
         ColourText(F.LinkFonts->Ar[1].iColor & 0xFFFFFF) + "/" +
         ColourText(F.LinkFonts->Ar[2].iColor & 0xFFFFFF);
  return L;
}

// The document as text: blocks as tag(children), tables as table[cells of a row / next row],
// sections as "text" (breaks as |) with {look} where a run's look changes and @center, @right or
// @justify for their alignment.
std::string Shape(TCellBasic& Cell) {
  std::string R;
  for (int I = 0; I < Cell.Count(); ++I) {
    if (!R.empty()) R += " ";
    TSectionBase* S = Cell[I];
    if (auto* Li = dynamic_cast<TBlockLI*>(S)) {
      R += "li" + Li->MarkerText() + "(" + Shape(Li->Content) + ")";
    } else if (ThtmlTable* T = TableAt(S)) {  // a table's box shows as the table
      R += "table[";
      for (int Row = 0; Row < T->Rows.Count(); ++Row) {
        if (Row > 0) R += " / ";
        for (int K = 0; K < T->Rows[Row]->Count(); ++K)
          if (TCellObj* C = T->Rows[Row]->Items(K))
            R += std::string(K > 0 ? " " : "") + C->Cell.OwnerTag + "(" + Shape(C->Cell) + ")";
      }
      R += "]";
    } else if (auto* B = dynamic_cast<TBlock*>(S)) {
      R += B->Content.OwnerTag + "(" + Shape(B->Content) + ")";
    } else if (dynamic_cast<THorzLine*>(S)) {
      R += "rule";
    } else if (dynamic_cast<TPageBreak*>(S)) {
      R += "page";
    } else if (auto* Sec = dynamic_cast<TSection*>(S)) {
      if (Sec->Preformatted()) R += "pre";
      std::string Text, Look;
      for (int P = 0; P < Sec->Len(); ++P) {
        for (int F = 0; F < Sec->Fonts.Count(); ++F)
          if (Sec->Fonts[F]->Pos == P && RunLook(*Sec->Fonts[F]) != Look) {
            Look = RunLook(*Sec->Fonts[F]);
            Text += "{" + Look + "}";
          }
        Text += Sec->Text[static_cast<size_t>(P)] == BrkMark ? '|' : Sec->Text[static_cast<size_t>(P)];
      }
      R += "\"" + Text + "\"";
      static const char* const Aligns[] = {"", "", "@center", "@right", "@justify"};
      if (Sec->Alignment < 5) R += Aligns[Sec->Alignment];
    }
  }
  return R;
}

// Markup as pages are written, well or badly nested, and the document each must give.
TEST(HtmlBuilder, FragmentsGiveTheDocumentTheirMarkupMeans) {
  struct Case {
    const char *Html, *Shape;
  } Cases[] = {
      // An inline end tag ends its element even across a block opened inside it.
      {"<b>a<p>b</b>c</p>d", "\"{b}a\" p(\"{b}b{}c\") \"d\""},
      {"<B>a<I>b</B>c</I>d", "\"{b}a{bi}b{i}c{}d\""},
      {"<i><div>a</i>b</div>c", "div(\"{i}a{}b\") \"c\""},
      {"<b><table><tr><td>x</b>y</table>z", "table[td(\"{b}x{}y\")] \"z\""},
      {"<font color=red><ul><li>a</font>b</ul>c", "ul(li(\"{#FF0000}a{}b\")) \"c\""},
      // A run of P and </P> is one paragraph; the last P's attributes count.
      {"<P><P align=right>x", "p(\"x\"@right)"},
      {"top<p><p>x", "\"top\" p(\"x\")"},
      {"top<p></p><p>x", "\"top\" p(\"x\")"},
      {"top<p align=center></p></p><p>x</p>y", "\"top\" p(\"x\") \"y\""},
      {"<p>a<p>b", "p(\"a\") p(\"b\")"},
      // Text between <TABLE> and the first cell stands before the table.
      {"<table>before<tr><td>cell</td></tr></table>after", "\"before\" table[td(\"cell\")] \"after\""},
      {"<table>open<td>x", "\"open\" table[td(\"x\")]"},
      {"a<table><tr><td>b<table>c<tr><td>d</table>e</table>f",
       "\"a\" table[td(\"b\" \"c\" table[td(\"d\")] \"e\")] \"f\""},
      // TR ALIGN and the rules for tr reach the row's cells; a cell's own ALIGN wins.
      {"<table><tr align=center><td>x<td align=right>y<th>z</table>",
       "table[td(\"x\"@center) td(\"y\"@right) th(\"{b}z\"@center)]"},
      {"<style>tr.k {color: red} tr.k td.v {font-weight: bold}</style>"
       "<table><tr class=k><td>x<td class=v>y</tr><tr><td>z</table>",
       "table[td(\"{#FF0000}x\") td(\"{b#FF0000}y\") / td(\"z\")]"},
      {"<table><tr><td>a</tr><td>b</table>", "table[td(\"a\") / td(\"b\")]"},
      // A PRE left open in a cell ends with the cell; the text after the table flows again.
      {"<table><tr><td><pre>a  b</td></tr></table>x   y\nz", "table[td(pre(pre\"a  b\"))] \"x y z\""},
      {"<table><tr><th><pre>a</th><td>b   c</table>", "table[th(pre(pre\"a\")) td(\"b c\")]"},
      {"<pre>a</td>b   c", "pre(pre\"a\") \"b c\""},
      // Inside PRE a line end right after BR or P is dropped, and block tags are ignored.
      {"<pre>a<br>\nb</pre>", "pre(pre\"a|b\")"},
      {"<pre>a<p>\nb</pre>", "pre(pre\"a\" p(pre\"b\"))"},
      {"<pre>a<br><b>\nb</b></pre>", "pre(pre\"a|{b}|b\")"},
      {"<pre>a<h1>b</h1><ul><li>c</ul><table><tr><td>d</table>\ne</pre>f", "pre(pre\"abcd|e\") \"f\""},
      // Only H1-H6 are headings.
      {"<h7>x</h7>y", "\"xy\""},
      {"<h>x</h>y", "\"xy\""},
      {"<h2>x</h7>y</h2>z", "h2(\"{b}xy\") \"z\""},
      {"<h6>x</h6>y", "h6(\"{b}x\") \"y\""},
      // BODY LINK, VLINK and OLINK colour the links: plain, visited, under the pointer.
      {"<body link=#00ff00 vlink=#0000ff olink=#ff00ff><a href=x.htm>L</a>",
       "\"{link#00FF00/#0000FF/#FF00FF}L\""},
      {"<body link=#00ff00><a href=x.htm>L</a>", "\"{link#00FF00/#800080/#FF0000}L\""},
      {"<a href=x.htm>L</a>", "\"{link#0000FF/#800080/#FF0000}L\""},
      // OL START: kept from 0 up, anything else numbers from 1.
      {"<ol start=-3><li>x</ol>", "ol(li1.(\"x\"))"},
      {"<ol start=0><li>x<li>y</ol>", "ol(li0.(\"x\") li1.(\"y\"))"},
      {"<ol start=5><li>x</ol>", "ol(li5.(\"x\"))"},
      // FONT CHARSET gives the run its character set.
      {"a<font charset=windows-1250>b</font>", "\"a{cs238}b\""},
  };
  for (const Case& C : Cases) {
    TSectionList Doc;
    ParseHtmlDocument(C.Html, &Doc, BaseFont());
    EXPECT_EQ(Shape(Doc), C.Shape) << C.Html;
  }
}

// Where the elements of lists, headings, page breaks and BODY end up.
TEST(HtmlBuilder, ListsHeadingsPageBreaksAndBodyTakeTheirPlace) {
  struct Case {
    const char *Html, *Shape;
  } Cases[] = {
      // OL TYPE numbers the items that give no TYPE of their own (its first character counts).
      {"<ol type=a><li>x<li>y</ol>", "ol(lia.(\"x\") lib.(\"y\"))"},
      {"<ol type=Iv start=3><li>x<li type=1>y<li>z</ol>", "ol(liIII.(\"x\") li4.(\"y\") liV.(\"z\"))"},
      {"<ol type=A><li>x<ol><li>y</ol></ol>", "ol(liA.(\"x\" ol(li1.(\"y\"))))"},
      // A page break stands inside its paragraph, which goes on after it.
      {"<p align=right>a<page>b", "p(\"a\"@right page \"b\"@right)"},
      {"<h2 align=center>a<page>b</h2>c", "h2(\"{b}a\"@center page \"{b}b\"@center) \"c\""},
      // HR and PRE end a list item and are skipped in the list; in a block of the item they stay.
      {"<ul><li>a<hr>b</ul>c", "ul(li(\"a\") \"b\") \"c\""},
      {"<ol><li>a<p>b<hr>c<li>d</ol>", "ol(li1.(\"a\" p(\"b\")) \"c\" li2.(\"d\"))"},
      {"<ul><li>a<pre>b  c</pre></ul>d", "ul(li(\"a\") \"b c\") \"d\""},
      {"<ul><hr><li>a</ul>", "ul(li(\"a\"))"},
      {"<ul><li><div>a<hr></div></ul>", "ul(li(div(\"a\" hr(rule))))"},
      {"<hr><pre>a  b</pre>", "hr(rule) pre(pre\"a  b\")"},
      // A list, rule, PRE, table or division ends the heading it stands in; a CENTER centres it.
      {"<h1>a<ul><li>b</ul>c</h1>d", "h1(\"{b}a\") ul(li(\"b\")) \"cd\""},
      {"<h1>a<ol><li>b</ol></h1>", "h1(\"{b}a\") ol(li1.(\"b\"))"},
      {"<h3>a<hr>b", "h3(\"{b}a\") hr(rule) \"b\""},
      {"<h3>a<table><tr><td>b</table>", "h3(\"{b}a\") table[td(\"b\")]"},
      {"<h1><center>a</center></h1>b", "h1(center(\"{b}a\"@center)) \"b\""},
      // BODY counts only while nothing is shown yet.
      {"<body text=red>a", "\"{#FF0000}a\""},
      {"<title>t</title> <body text=red>a", "\"{#FF0000}a\""},
      {"a<body text=red>b", "\"ab\""},
      {"<p>a</p><body text=red>b", "p(\"a\") \"b\""},
  };
  for (const Case& C : Cases) {
    TSectionList Doc;
    ParseHtmlDocument(C.Html, &Doc, BaseFont());
    EXPECT_EQ(Shape(Doc), C.Shape) << C.Html;
  }
  // A second BODY changes neither the page's background nor its picture.
  TSectionList Twice;
  ParseHtmlDocument("<body bgcolor=#0000ff>a<body bgcolor=#ff0000 background=b.gif>b", &Twice, BaseFont());
  EXPECT_EQ(Twice.Background & 0xFFFFFF, 0xFF0000);  // blue, as TColor
  EXPECT_EQ(Twice.BackgroundName, "");
}

// Pages in Shift-JIS keep their bytes and pages in EUC-JP become Shift-JIS; either way the text's
// fonts take the Shift-JIS character set.
TEST(HtmlBuilder, JapanesePagesKeepTheirDoubleByteText) {
  struct Case {
    const char* Html;
  } Cases[] = {
      {"<meta http-equiv=content-type content='text/html; charset=Shift_JIS'><p>\x88\x9f"
       "a"},
      {"<meta charset=shift_jis><p>\x88\x9f"
       "a"},
      // JIS row 0x30, cell 0x21 in EUC-JP is 0xB0 0xA1; in Shift-JIS 0x88 0x9F.
      {"<meta http-equiv=Content-Type content=\"text/html; charset=EUC-JP\"><p>\xb0\xa1"
       "a"},
      {"<meta charset=euc-jp><p>\xb0\xa1"
       "a"},
  };
  for (const Case& C : Cases) {
    TSectionList Doc;
    ParseHtmlDocument(C.Html, &Doc, BaseFont());
    ASSERT_EQ(Doc.Count(), 1) << C.Html;
    auto* P = dynamic_cast<TBlock*>(Doc[0]);
    ASSERT_NE(P, nullptr) << C.Html;
    auto* S = dynamic_cast<TSection*>(P->Content[0]);
    ASSERT_NE(S, nullptr) << C.Html;
    EXPECT_EQ(S->Text,
              "\x88\x9f"
              "a")
        << C.Html;
    EXPECT_EQ(S->Fonts[0]->TheFont.Charset(), 128) << C.Html;
  }
  EXPECT_EQ(EucJpToShiftJis("a\xb0\xa1\xa4\xa2z"), "a\x88\x9f\x82\xa0z");
}

// EUC-JP pages with half-width katakana (SS2 and a byte) and characters of the supplementary set
// (SS3 and two bytes): the katakana becomes its one Shift-JIS byte and the supplementary character,
// which Shift-JIS lacks, the geta mark; neither shifts or swallows what follows.
TEST(HtmlBuilder, EucJpShiftedCharactersKeepThePairingOfTheRest) {
  struct Case {
    std::string Euc, Sjis;
  } Cases[] = {
      // ｱ then 表 (row 0x49, cell 0x3D) then b.
      {"\x8e\xb1\xc9\xbd"
       "b",
       "\xb1\x95\x5c"
       "b"},
      // A character of JIS X 0212, then y.
      {"\x8f\xb0\xa1"
       "y",
       "\x81\xac"
       "y"},
      {"\x8e\xdf\x8e\xa1"
       "z",
       "\xdf\xa1"
       "z"},
      // Rows 0x5E, 0x5F and 0x60: the last of the lead bytes 0x81-0x9F, the first two of 0xE0.
      {"\xde\xa1\xdf\xa1\xe0\xfe", "\x9f\x9f\xe0\x40\xe0\xfc"},
      // Shift bytes without their character.
      {"\x8e"
       "a\x8e\xe0\xa1"
       "b",
       "?a?\xe0\x9f"
       "b"},
      {"\x8f"
       "y\x8f\xb0",
       "?y?\xb0"},
  };
  for (const Case& C : Cases) {
    EXPECT_EQ(EucJpToShiftJis(C.Euc), C.Sjis) << C.Euc;
    TSectionList Doc;
    ParseHtmlDocument("<meta charset=euc-jp><p>" + C.Euc, &Doc, BaseFont());
    auto* P = dynamic_cast<TBlock*>(Doc[0]);
    ASSERT_NE(P, nullptr);
    auto* S = dynamic_cast<TSection*>(P->Content[0]);
    ASSERT_NE(S, nullptr);
    EXPECT_EQ(S->Text, C.Sjis) << C.Euc;
  }
  // The same rows in ISO-2022-JP.
  TSectionList Doc;
  ParseHtmlDocument("\x1b$B\x5e\x21\x5f\x21\x60\x7e\x1b(B", &Doc, BaseFont());
  auto* S = dynamic_cast<TSection*>(Doc[0]);
  ASSERT_NE(S, nullptr);
  EXPECT_EQ(S->Text, "\x9f\x9f\xe0\x40\xe0\xfc");
}

// A character reference in a Japanese page is that page's character: &#12354; (あ) is its
// Shift-JIS pair in Shift-JIS, EUC-JP and ISO-2022-JP pages, as the characters written there are;
// a CP1250 page, which lacks it, shows "?".
TEST(HtmlBuilder, CharacterReferencesInJapanesePagesAreTheirCharacters) {
  struct Case {
    const char* Html;
    const char* Text;
  } Cases[] = {
      {"<meta charset=shift_jis><p>\x82\xa0=&#12354;&#x3042;", "\x82\xa0=\x82\xa0&#x3042;"},
      {"<meta http-equiv=content-type content='text/html; charset=EUC-JP'><p>\xa4\xa2=&#12354;",
       "\x82\xa0=\x82\xa0"},
      {"<p>\x1b$B$\"\x1b(B=&#12354;", "\x82\xa0=\x82\xa0"},
      {"<p>&#12354;&#261;", "?\xb9"},
  };
  for (const Case& C : Cases) {
    TSectionList Doc;
    ParseHtmlDocument(C.Html, &Doc, BaseFont());
    TSection* S = nullptr;
    for (int I = 0; I < Doc.Count() && !S; ++I)
      if (auto* P = dynamic_cast<TBlock*>(Doc[I])) S = dynamic_cast<TSection*>(P->Content[0]);
    ASSERT_NE(S, nullptr) << C.Html;
    EXPECT_EQ(S->Text, C.Text) << C.Html;
  }
}

// One paragraph gap for a run of paragraph tags: the same height as a single P.
TEST(HtmlBuilder, RepeatedParagraphTagsGiveOneGap) {
  auto Height = [](const char* Html) {
    TSectionList Doc;
    ParseHtmlDocument(Html, &Doc, BaseFont());
    TBitmap Bmp;
    Bmp.SetSize(10, 10);
    int Curs = 0, Max = 0;
    return Doc.Arrange(Bmp.Canvas(), 0, Curs, Max, 0, 300);
  };
  const int One = Height("top<p>x");
  EXPECT_GT(One, Height("top<br>x"));
  for (const char* Html : {"top<p><p>x", "top<p></p><p>x", "top<p><p><p></p>x"})
    EXPECT_EQ(Height(Html), One) << Html;
}

// WBR inside NOBR lets a line end there, and only there.
TEST(HtmlBuilder, WordBreakInsideNoBreak) {
  auto Lines = [](const char* Html, int Width) {
    TSectionList Doc;
    ParseHtmlDocument(Html, &Doc, BaseFont());
    TBitmap Bmp;
    Bmp.SetSize(10, 10);
    int Curs = 0, Max = 0;
    Doc.Arrange(Bmp.Canvas(), 0, Curs, Max, 0, Width);
    auto* S = dynamic_cast<TSection*>(Doc[0]);
    return S ? static_cast<int>(S->Lines.size()) : -1;
  };
  // Courier New 10 pt: eight letters are wider than 60 pixels, four are not.
  EXPECT_EQ(Lines("<nobr>abcd efgh</nobr>", 60), 1);
  EXPECT_EQ(Lines("<nobr>abcd<wbr>efgh</nobr>", 60), 2);
  EXPECT_EQ(Lines("<nobr>abcd<wbr>efgh</nobr>", 400), 1);
  EXPECT_EQ(Lines("abcd<wbr>efgh", 60), 1);  // outside NOBR, WBR adds nothing
}

}  // namespace
