// Frameset documents: recognised before their first content element and read into the frames
// of a frames viewer (here one that writes down what it is asked to build).
#include <gtest/gtest.h>

#include "htmlview/htmlbuilder.h"
#include "htmlview/readhtml.h"
#include "platform/core/classes.h"

namespace {

// Stands in for a frames viewer by appending one line per callback to Log. Frameset handles are
// opaque pointers, here small integers cast to pointers, so each line shows which set received the
// call.
class RecordingViewer : public TFrameViewerBase {
 public:
  RecordingViewer() : TFrameViewerBase(nullptr) {}
  // Framesets are numbered; 0 is the top one.
  std::vector<std::string> Log;
  // CreateSubFrameset hands out this value and increments it, so nested sets are numbered 1, 2,
  // ... in the order they open and never reuse the top handle 0.
  int Next = 1;
  // Gives "-" for an absent attribute, so it is told apart from an empty one, as in "rows=-
  // cols=*,*".
  static std::string Attr(const TAttributeList& A, Symb Sy) {
    TAttribute* V = nullptr;
    return A.Find(Sy, V) ? V->Text : std::string("-");
  }
  // Adds " base X" only for a non-empty Base. With an empty Path the joins leave two spaces before
  // "base", or one trailing space when there is no base, as the expected strings show.
  void AddFrame(void* Frameset, const TAttributeList& A, const std::string& Path,
                const std::string& Base) override {
    Log.push_back("frame " + std::to_string(reinterpret_cast<intptr_t>(Frameset)) + " " + Attr(A, SrcSy) +
                  " " + Path + (Base.empty() ? "" : " base " + Base));
  }
  // The parent handle is logged too, so "set 1 in 0" records that set 1 sits directly in the top
  // set.
  void* CreateSubFrameset(void* Frameset) override {
    const intptr_t N = Next++;
    Log.push_back("set " + std::to_string(N) + " in " + std::to_string(reinterpret_cast<intptr_t>(Frameset)));
    return reinterpret_cast<void*>(N);
  }
  void DoAttributes(void* Frameset, const TAttributeList& A) override {
    Log.push_back("attrs " + std::to_string(reinterpret_cast<intptr_t>(Frameset)) +
                  " rows=" + Attr(A, RowsSy) + " cols=" + Attr(A, ColsSy));
  }
  void EndFrameset(void* Frameset) override {
    Log.push_back("end " + std::to_string(reinterpret_cast<intptr_t>(Frameset)));
  }
};

// Buffer points into S without copying, so the source is valid only while S lives. Each use here
// stays within the same full expression or within the local string's scope.
TFrameSource FromText(const std::string& S) {
  TFrameSource Src;
  Src.Kind = 1;
  Src.Buffer = S.data();
  Src.Length = S.size();
  return Src;
}

// Text before the FRAMESET is allowed, and the '<p>' inside a script is not taken as an element. A
// P or BODY ahead of it, plain text or empty input give false.
TEST(Frameset, RecognisedBeforeTheFirstContentElement) {
  struct Case {
    const char* Html;
    bool Frameset;
  } Cases[] = {
      {"<html><head><title>t</title></head>text first<frameset cols=\"50%,*\"></frameset>", true},
      {"<p>para<frameset></frameset>", false},
      {"<script>document.write('<p>')</script><frameset rows=10>", true},
      {"<body><frameset>", false},
      {"plain text", false},
      {"", false},
  };
  for (const Case& C : Cases) EXPECT_EQ(IsFramesetDocument(FromText(C.Html)), C.Frameset) << C.Html;
  // A file that cannot be opened gives false rather than an error.
  TFrameSource Missing;
  Missing.Kind = 0;
  Missing.FileName = "/nonexistent/frames.htm";
  EXPECT_FALSE(IsFramesetDocument(Missing));
  TStringList L;
  L.Add("<frameset cols=\"*,2*\">");
  TFrameSource FromList;
  FromList.Kind = 2;
  FromList.Strings = &L;
  EXPECT_TRUE(IsFramesetDocument(FromList));
}

// The top set's attributes come before the nested set is created. The nested frames go to handle
// 1, and its end precedes c.htm in set 0. The FRAME inside NOFRAMES is never passed on.
TEST(Frameset, NestedFramesetsWithPixelPercentAndStarSizes) {
  const std::string Html =
      "<title>Frames</title><base href=\"http://x/\">"
      "<frameset rows=\"80,*\">"
      "  <frameset cols=\"25%,*,100\"><frame src=a.htm><frame src=b.htm></frameset>"
      "  <frame src=c.htm><noframes><frame src=never.htm></noframes>"
      "</frameset>";
  RecordingViewer V;
  std::string Title, Base;
  ParseFrameDocument(&V, reinterpret_cast<void*>(0), FromText(Html), &Title, &Base);
  EXPECT_EQ(Title, "Frames");
  EXPECT_EQ(Base, "http://x/");
  // The frames are told the BASE read before them, so that their sources are resolved against it.
  EXPECT_EQ(V.Log, (std::vector<std::string>{"attrs 0 rows=80,* cols=-", "set 1 in 0",
                                             "attrs 1 rows=- cols=25%,*,100", "frame 1 a.htm  base http://x/",
                                             "frame 1 b.htm  base http://x/", "end 1",
                                             "frame 0 c.htm  base http://x/", "end 0"}));
}

// Metas arrive as http-equiv|name|content with absent parts empty, the one after the frameset
// included. Script text keeps its '<', and a script between frames is reported without a frame
// entry.
TEST(Frameset, BaseTargetAndMetaElementsAreReported) {
  // The title has no end tag: the META that closes it still counts.
  const std::string Html =
      "<title>Help<meta http-equiv=\"Refresh\" content=\"5; url=next.htm\">"
      "<meta name=\"author\" content=\"vx\"><base href=\"http://x/\" target=\"main\">"
      "<bgsound src=\"tune.wav\" loop=3><script language=\"js\">if (a < b) go();</script>"
      "<frameset cols=\"*,*\"><frame src=a.htm><script name=\"in\">x</script><frame src=b.htm></frameset>"
      "<meta http-equiv=\"after\" content=\"no\">";
  RecordingViewer V;
  std::string Title, Base, BaseTarget;
  std::vector<std::string> Metas;
  std::vector<std::string> Sounds, Scripts;
  TParseHandlers H;
  H.OnMeta = [&](const std::string& HttpEq, const std::string& Name, const std::string& Content) {
    Metas.push_back(HttpEq + "|" + Name + "|" + Content);
  };
  H.OnSoundRequest = [&](const std::string& Src, int Loop) {
    Sounds.push_back(Src + " " + std::to_string(Loop));
  };
  H.OnScript = [&](const std::string& Name, const std::string& Language, const std::string& Script) {
    Scripts.push_back(Name + "|" + Language + "|" + Script);
  };
  ParseFrameDocument(&V, nullptr, FromText(Html), &Title, &Base, &BaseTarget, H);
  EXPECT_EQ(Title, "Help");
  EXPECT_EQ(Base, "http://x/");
  EXPECT_EQ(BaseTarget, "main");
  EXPECT_EQ(Metas, (std::vector<std::string>{"Refresh||5; url=next.htm", "|author|vx", "after||no"}));
  EXPECT_EQ(Sounds, std::vector<std::string>{"tune.wav 3"});
  EXPECT_EQ(Scripts, (std::vector<std::string>{"|js|if (a < b) go();", "in||x"}));
  // The four entries are the attributes, two frames and the end, so the script inside the set adds
  // nothing to the log.
  EXPECT_EQ(V.Log.size(), 4u);
}

// A frameset document in ISO-2022-JP is read as Shift-JIS, as pages are: its Japanese title (日本
// with an entity for あ) keeps its characters, and its frames are read as usual.
TEST(Frameset, Iso2022JpDocumentsKeepTheirJapaneseTitle) {
  const std::string Html =
      "<title>\x1b$BF|K\\\x1b(B&#12354;</title><frameset cols=\"*,*\"><frame src=a.htm><frame src=b.htm>"
      "</frameset>";
  EXPECT_TRUE(IsFramesetDocument(FromText(Html)));
  RecordingViewer V;
  std::string Title;
  ParseFrameDocument(&V, nullptr, FromText(Html), &Title);
  EXPECT_EQ(Title, "\x93\xfa\x96\x7b\x82\xa0");
  EXPECT_EQ(V.Log, (std::vector<std::string>{"attrs 0 rows=- cols=*,*", "frame 0 a.htm ", "frame 0 b.htm ",
                                             "end 0"}));
}

// Unclosed sets close at end of input, innermost first.
TEST(Frameset, MissingEndsCloseAtTheEndOfInput) {
  RecordingViewer V;
  ParseFrameDocument(&V, nullptr, FromText("<frameset><frameset><frame src=x>"));
  EXPECT_EQ(V.Log, (std::vector<std::string>{"attrs 0 rows=- cols=-", "set 1 in 0", "attrs 1 rows=- cols=-",
                                             "frame 1 x ", "end 1", "end 0"}));
}

}  // namespace
