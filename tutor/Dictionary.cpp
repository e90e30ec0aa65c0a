/*
 * Builds exercise text from the word list and from random letters. GenerateWords reads the archive
 * member into one buffer and SplitLines cuts it into views. GenerateWordsFrom feeds the same
 * Generate from the caller's list. Generate scores each word, sorts best first and either lists
 * the words or packs them into lines. Each caller keeps the viewed bytes alive until Generate
 * returns.
 */
#include "tutor/Dictionary.h"

#include <algorithm>
#include <string_view>
#include <vector>

#include "platform/core/fileutils.h"
#include "platform/core/random.h"
#include "services/ZLibTools.h"
#include "tutor/ResourceNames.h"

namespace {

// A candidate word and its score; Word views the caller's bytes and is valid only while Generate
// runs.
struct TDictItem {
  std::string_view Word;
  double Score;
};

bool InSet(const std::string& Set, char C) {
  return Set.find(C) != std::string::npos;
}

// Returns -1 for an empty word or one with a letter outside Allowed. Otherwise it returns the
// share of emphasised letters plus Random(100)/100000, a term below 0.001 that orders equal shares
// at random. Example: "asd" with Emphasis "a" scores 1/3 plus that term.
double ScoreWord(std::string_view Word, const std::string& Allowed, const std::string& Emphasis) {
  if (Word.empty()) return -1;
  int K = 0;
  for (char C : Word) {
    if (!Allowed.empty() && !InSet(Allowed, C)) return -1;
    if (Emphasis.empty() || InSet(Emphasis, C)) ++K;
  }
  return Random(100) / 100000.0 + static_cast<double>(K) / static_cast<double>(Word.size());
}

}  // namespace

bool LoadWordList(const std::string& ArchiveFile, TStrings* Words) {
  // Any exception from the archive counts as an unreadable list; otherwise the result is
  // OpenArchiveAndRead's own.
  try {
    return OpenArchiveAndRead(ArchiveFile, vx::res::kWordsMember,
                              [Words](TStream* S) { Words->LoadFromStream(S); });
  } catch (const std::exception&) {
    return false;
  }
}

namespace {

// The word list's lines as views into Bytes (CR LF, LF or CR end a line).
std::vector<std::string_view> SplitLines(std::string_view Bytes) {
  std::vector<std::string_view> Lines;
  Lines.reserve(Bytes.size() / 6 + 1);
  std::size_t Start = 0;
  for (std::size_t i = 0; i < Bytes.size(); ++i) {
    if (Bytes[i] != '\r' && Bytes[i] != '\n') continue;
    Lines.push_back(Bytes.substr(Start, i - Start));
    // A CR directly followed by LF ends one line, not two. Any empty lines that remain give empty
    // views, which ScoreWord rejects.
    if (Bytes[i] == '\r' && i + 1 < Bytes.size() && Bytes[i + 1] == '\n') ++i;
    Start = i + 1;
  }
  if (Start < Bytes.size()) Lines.push_back(Bytes.substr(Start));
  return Lines;
}

int Generate(const std::vector<std::string_view>& Words, TStrings* List, const std::string& Allowed,
             const std::string& Emphasis, int Count, int Width) {
  if (Width < 0) Width = 1;
  std::vector<TDictItem> Candidates;
  for (const std::string_view W : Words) {
    // A "word" longer than a line of the exercise (a damaged list, a line of a megabyte) is no
    // word to type.
    if (Width > 0 && W.size() > static_cast<std::size_t>(Width)) continue;
    const double S = ScoreWord(W, Allowed, Emphasis);
    // Rejected words (-1) drop out. A word with no emphasised letter keeps only its random term,
    // and it drops out when that term is 0.
    if (S > 0) Candidates.push_back({W, S});
  }
  std::sort(Candidates.begin(), Candidates.end(),
            [](const TDictItem& A, const TDictItem& B) { return A.Score > B.Score; });
  const int N = static_cast<int>(Candidates.size());
  if (N == 0) return List->Count();

  if (Width == 0) {
    // Indices 0..Last give Last + 1 words: Count + 1 when there are enough candidates, else all N.
    const int Last = Count > 0 ? std::min(N - 1, Count) : N - 1;
    for (int i = 0; i <= Last; ++i) List->Add(std::string(Candidates[static_cast<std::size_t>(i)].Word));
    return List->Count();
  }

  std::string Line;
  bool LineHasBlank = false;
  int Added = 0, J = 0;
  while (Added < Count) {
    if (J >= N) J = 0;
    const std::string_view W = Candidates[static_cast<std::size_t>(J)].Word;
    // A line is flushed when the next word would reach Width. Example: Width 10, Line "abc", next
    // "defgh": 3 + 5 = 8, so it joins as "abc defgh" (9). A following "ij" gives 9 + 2 = 11, so
    // the line is flushed.
    if (!Line.empty() && Line.size() + W.size() >= static_cast<std::size_t>(Width)) {
      List->Add(Line);
      // A line that held a single word would otherwise add nothing to the count, and with words
      // that never fit two to a line the text would never end.
      if (!LineHasBlank) ++Added;
      Line.clear();
      LineHasBlank = false;
      if (Added >= Count) break;
    }
    if (!Line.empty()) {
      Line += ' ';
      LineHasBlank = true;
      // Each blank between two words is one step of Count.
      ++Added;
    }
    Line += W;
    ++J;
  }
  if (!Line.empty()) List->Add(Line);
  return List->Count();
}

}  // namespace

int GenerateWords(TStrings* List, const std::string& Allowed, const std::string& Emphasis, int Count,
                  int Width) {
  // The member's bytes are scored where they lie: no list of 20,000 strings is built per call.
  std::string Bytes;
  try {
    OpenArchiveAndRead(ProgramPath(vx::res::kVxArchive), vx::res::kWordsMember, [&Bytes](TStream* S) {
      // The buffer is sized to the stream, then cut to what Read returned, so a short or negative
      // read keeps only the bytes actually read.
      Bytes.resize(static_cast<std::size_t>(std::max<int64_t>(0, S->Size())));
      Bytes.resize(static_cast<std::size_t>(
          std::max<int64_t>(0, S->Read(Bytes.data(), static_cast<int64_t>(Bytes.size())))));
    });
  } catch (const std::exception&) {
    Bytes.clear();
  }
  return Generate(SplitLines(Bytes), List, Allowed, Emphasis, Count, Width);
}

int GenerateWordsFrom(const TStrings& Words, TStrings* List, const std::string& Allowed,
                      const std::string& Emphasis, int Count, int Width) {
  std::vector<std::string> Texts;
  Texts.reserve(static_cast<std::size_t>(Words.Count()));
  // The copies stay in Texts so the views passed to Generate point at storage that lives until it
  // returns.
  for (int i = 0; i < Words.Count(); ++i) Texts.push_back(Words.Strings(i));
  return Generate(std::vector<std::string_view>(Texts.begin(), Texts.end()), List, Allowed, Emphasis, Count,
                  Width);
}

int GenerateLetters(TStrings* List, const std::string& Allowed, const std::string& Emphasis, int Count,
                    int Width) {
  const std::string Main =
      !Emphasis.empty() ? Emphasis : (!Allowed.empty() ? Allowed : std::string("asdfjkl;"));
  if (Width < 1) Width = 1;
  const std::size_t W = static_cast<std::size_t>(Width);
  int Total = 0;
  // Total counts letters only. This test lets Count + 1 letters through, and a negative Count adds
  // no line.
  while (Total <= Count) {
    std::string Line;
    bool LineDone = false;
    while (Total <= Count && !LineDone) {
      const int GroupLength = 1 + Random(3);
      if (Line.size() >= W) break;
      if (!Line.empty()) Line += ' ';
      for (int g = 0; g < GroupLength; ++g) {
        const bool FromAllowed = Random(4) == 0 && !Allowed.empty();
        const std::string& Set = FromAllowed ? Allowed : Main;
        Line += Set[static_cast<std::size_t>(Random(static_cast<int32_t>(Set.size())))];
        ++Total;
        // The blank added before a group lets its first letter land at Width + 1.
        if (Line.size() >= W || Total > Count) {
          LineDone = true;
          break;
        }
      }
    }
    List->Add(Line);
  }
  return 0;
}
