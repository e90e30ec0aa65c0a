#include "games/TopTen.h"

#include <algorithm>
#include <cstdint>
#include <vector>

#include "dbengine/sql/vxdb_query.h"
#include "services/fmELog.h"
#include "services/translations.h"
#include "tutor/DataModule.h"
#include "tutor/PageHost.h"

namespace {
// The rows stand on the light panel of the page picture, the rest on its dark blue.
constexpr TColor kRowColour = 0x003A2A1B;
const TTextStyle kLettering{"Arial", 14, 0x00FFFFFF, true};
}  // namespace

TTopTenForm::TTopTenForm(TComponent* AOwner, const std::string& Name, const std::string& Game,
                         int FirstRowTop, const std::string& EnterName)
    : TSkinPage(AOwner, Name, "topten_bcg", TPageStyle().Font(0).Colour(clBlack)), FGame(Game) {
  LabelTopTen = TextLabel("LabelTopTen", "", 470, FirstRowTop - 49);
  LabelYourScore = TextLabel("LabelYourScore", "", 40, 60);
  ScoreLabel = TextLabel("ScoreLabel", "0", 190, 125);
  const TRect Rows = Area("Rows");
  for (int I = 0; I < 10; ++I) {
    TLabel* N = TextLabel("Name" + std::to_string(I), "..", Rows.Left + 30, FirstRowTop + 28 * I);
    N->Font()->SetColor(kRowColour);
    Names[static_cast<size_t>(I)] = N;
    TLabel* S = TextLabel("Score" + std::to_string(I), "0", Rows.Left + 370, FirstRowTop + 28 * I);
    S->Font()->SetColor(kRowColour);
    S->SetAutoSize(false);
    S->SetWidth(100);
    S->SetAlignment(taRightJustify);
    Scores[static_cast<size_t>(I)] = S;
  }
  CaptionStyle = TTextStyle{nullptr, 11, kPageBlue, true};
  BtnHelp = SkinButton("BtnHelp", [this](TObject* S) { HelpButtonClick(S); });
  BtnOK = SkinButton("BtnOK", [this](TObject* S) { BtnOKClick(S); });
  EnterBtn = EnterKeyButton(EnterName, [this](TObject* S) { BtnOKClick(S); });
  OnShow = [this](TObject* S) { FormShow(S); };
  OnClose = [this](TObject* S, TCloseAction& A) { FormClose(S, A); };
}

TTopTenForm::~TTopTenForm() = default;

TLabel* TTopTenForm::TextLabel(const std::string& Name, const std::string& Caption, int X, int Y) {
  return SkinLabel(Name, this, X, Y, Caption, kLettering);
}

namespace {

struct TBestRow {
  std::string Name;
  int Score = 0;
};

// The first ten rows of the ordered join of the students and a score table, of the scores at or
// above Bound when it is set.
std::vector<TBestRow> BestRows(TVXDBQuery& Q, const std::string& Game, const int64_t* Bound) {
  Q.SQL()->SetText("select name, score from student, " + Game + " where student.id_student = " + Game +
                   ".id_student" + (Bound ? " and score >= :bound" : "") + " order by score desc");
  if (Bound) Q.ParamByName("bound")->SetAsInteger(static_cast<int32_t>(*Bound));
  Q.Open();
  std::vector<TBestRow> Rows;
  for (Q.First(); !Q.Eof() && Rows.size() < 10; Q.Next())
    Rows.push_back({Q.FieldByName("name")->AsString(), Q.FieldByName("score")->AsInteger()});
  Q.Close();
  return Rows;
}

// The ten best scores as the ordered join lists them. The join sorts every score of the school
// year to show ten, several times what the page may cost on a classroom's table; so it is first
// asked only for the scores at or above a bound that the table's spread puts a little below the
// tenth best, and the bound is lowered until ten rows pass it (with a student's scores left
// without a student row, or scores bunched together, it takes more than one go). The rows that
// pass come in the order the whole join gives them; when ten never do, the whole join answers.
std::vector<TBestRow> ReadBestRows(const std::string& SessionName, const std::string& Game) {
  TVXDBQuery Q(nullptr);
  Q.SetDatabaseName("db");
  Q.SetSessionName(SessionName);
  Q.SQL()->SetText("select count(*) n, min(score) lo, max(score) hi from " + Game);
  Q.Open();
  const bool Spread = !Q.Eof() && !Q.FieldByName("lo")->IsNull() && !Q.FieldByName("hi")->IsNull();
  const int64_t Count = Spread ? Q.FieldByName("n")->AsInteger() : 0;
  const int64_t Lo = Spread ? Q.FieldByName("lo")->AsInteger() : 0;
  const int64_t Hi = Spread ? Q.FieldByName("hi")->AsInteger() : 0;
  Q.Close();
  // On a small table the whole join is cheap.
  if (Count > 200) {
    int64_t Gap = std::max<int64_t>(1, (Hi - Lo) * 20 / Count);
    for (int Try = 0; Try < 4; ++Try, Gap *= 4) {
      const int64_t Bound = Hi - Gap;
      if (Bound <= Lo) break;
      std::vector<TBestRow> Rows = BestRows(Q, Game, &Bound);
      if (Rows.size() == 10) return Rows;
    }
  }
  return BestRows(Q, Game, nullptr);
}

}  // namespace

void TTopTenForm::FormShow(TObject*) {
  SetErrorSection(ClassName() + ".FormShow");
  if (PageHost()) PageHost()->Ping(PingText());
  if (!DM) return;
  std::vector<TBestRow> Best;
  try {
    Best = ReadBestRows(DM->VXSession->SessionName(), FGame);
  } catch (const std::exception& E) {
    // The page still shows the player's result, and says in place of the rows why they are missing.
    LogAndContinue(E);
    ShowNote(TranslateFmt("ERR514", {DM->FailureReason(E)}));
    return;
  }
  if (NoteLabel) NoteLabel->SetVisible(false);
  for (size_t I = 0; I < Best.size(); ++I) {
    Names[I]->SetVisible(true);
    Names[I]->SetCaption(Best[I].Name);
    Scores[I]->SetVisible(true);
    Scores[I]->SetCaption(std::to_string(Best[I].Score));
  }
}

void TTopTenForm::ShowNote(const std::string& Text) {
  for (size_t I = 0; I < Names.size(); ++I) {
    Names[I]->SetVisible(false);
    Scores[I]->SetVisible(false);
  }
  if (!NoteLabel) {
    NoteLabel = TextLabel("NoteLabel", "", Names[0]->Left(), Names[0]->Top());
    NoteLabel->Font()->SetColor(kRowColour);
    NoteLabel->Font()->SetSize(11);
    NoteLabel->SetAutoSize(false);
    NoteLabel->SetWordWrap(true);
    NoteLabel->SetBounds(Names[0]->Left(), Names[0]->Top(),
                         Scores[0]->Left() + Scores[0]->Width() - Names[0]->Left(),
                         28 * static_cast<int>(Names.size()));
  }
  NoteLabel->SetCaption(Text);
  NoteLabel->SetVisible(true);
}

void TTopTenForm::BtnOKClick(TObject*) {
  SetErrorSection(ClassName() + ".BtnOKClick");
  Close();
}

void TTopTenForm::HelpButtonClick(TObject*) {
  SetErrorSection(ClassName() + ".HelpButtonClick");
  if (PageHost())
    PageHost()->ShowHelp(FGame == "bomber" ? "help/help_topten_bom.htm" : "help/help_topten_gal.htm");
}

void TTopTenForm::FormClose(TObject*, TCloseAction& Action) {
  SetErrorSection(ClassName() + ".FormClose");
  Action = caFree;
  if (PageHost()) PageHost()->ShowReturnPage();
}

TBomberTopTenForm::TBomberTopTenForm(TComponent* AOwner)
    : TTopTenForm(AOwner, "BomberTopTenForm", "bomber", 214, "EnterBtn") {
  LabelLevel = TextLabel("LabelLevel", "", 40, 95);
  LevelLabel = TextLabel("LevelLabel", "1", 190, 95);
  LabelPonits = TextLabel("LabelPonits", "", 40, 125);
  TranslateTexts({"BomberTopTenForm.Caption", "LabelTopTen.Caption", "LabelYourScore.Caption",
                  "LabelLevel.Caption", "LabelPonits.Caption", "EnterBtn.Caption", "BtnHelp.Caption",
                  "BtnOK.Caption"});
}

std::string TBomberTopTenForm::PingText() const {
  return Translations ? Translations->Lookup("TOP10") : "TOP10";
}

void TBomberTopTenForm::SetResult(int Level, int Score) {
  LevelLabel->SetCaption(std::to_string(Level));
  ScoreLabel->SetCaption(std::to_string(Score));
}

TGalleryTopTenForm::TGalleryTopTenForm(TComponent* AOwner)
    : TTopTenForm(AOwner, "GalleryTopTenForm", "gallery", 216, "Button1") {
  Label4 = TextLabel("Label4", "", 40, 125);
  TranslateTexts({"GalleryTopTenForm.Caption", "LabelTopTen.Caption", "LabelYourScore.Caption",
                  "Label4.Caption", "Button1.Caption", "BtnHelp.Caption", "BtnOK.Caption"});
}

void TGalleryTopTenForm::SetResult(int Score) {
  ScoreLabel->SetCaption(std::to_string(Score));
}
