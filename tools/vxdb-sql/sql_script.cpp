/*
 * Runs a script of SQL statements against an engine database folder and prints what each returns.
 * RunSQLScript converts the whole script from the terminal's character set to CP1250, cuts it with
 * SplitSQLStatements, then prepares and executes each statement in order on one executor of one
 * session. A result cursor is written by WriteResult as tab-separated lines; any other statement
 * prints its rows affected. Every printed text and error message passes through Shown back into
 * the terminal's set, which TerminalCharset derives from the locale. The first failing statement
 * stops the script, with FirstWords naming it.
 */
#include "tools/vxdb-sql/sql_script.h"

#include <langinfo.h>

#include <filesystem>
#include <memory>
#include <ostream>

#include "dbengine/sql/sql_exec.h"
#include "dbengine/storage/data_cursor.h"
#include "dbengine/storage/data_session.h"
#include "dbengine/storage/private_folder.h"
#include "dbengine/storage/table_files.h"
#include "platform/core/cp1250.h"
#include "platform/core/sysutils.h"

namespace {

// Returns an empty string when S holds only blanks; "  A \n" gives "A".
std::string Trimmed(const std::string& S) {
  const size_t B = S.find_first_not_of(" \t\r\n");
  if (B == std::string::npos) return std::string();
  const size_t E = S.find_last_not_of(" \t\r\n");
  return S.substr(B, E - B + 1);
}

// CP1250 text in the terminal's character set.
std::string Shown(const std::string& Text, const std::string& Charset) {
  std::string S;
  // When Cp1250ToCharset reports failure, the text is shown as UTF-8 instead.
  return Cp1250ToCharset(Text, Charset, S) ? S : Cp1250ToUtf8(Text);
}

void WriteResult(TDataCursor* C, std::ostream& Out, const std::string& Charset) {
  std::string Line;
  // Fields are numbered from 1 while FieldDescs is indexed from 0; the header is converted as one
  // line, like each row.
  for (int F = 1; F <= C->FieldCount; ++F) Line += (F > 1 ? "\t" : "") + C->FieldDescs[F - 1].Name();
  Out << Shown(Line, Charset) << '\n';
  // One buffer of the cursor's record size is reused for every row, starting from the first
  // record; the loop ends at the first nonzero return of GetNextRecord.
  std::vector<uint8_t> B(C->RecordBufferSize);
  C->MoveToBegin();
  while (C->GetNextRecord(B.data()) == 0) {
    Line.clear();
    // SQLFieldText gives each field's text, and a NULL field leaves nothing between its tabs.
    for (int F = 1; F <= C->FieldCount; ++F) Line += (F > 1 ? "\t" : "") + SQLFieldText(C, F, B.data());
    Out << Shown(Line, Charset) << '\n';
  }
}

// A statement as an error names it: its first words, blanks and line ends as single spaces.
std::string FirstWords(const std::string& Statement) {
  // Stops at whichever limit comes first: 8 words or 60 bytes of CP1250.
  constexpr size_t kWords = 8, kLength = 60;
  std::string S;
  size_t Words = 0, I = 0;
  // A run of blanks becomes one space and ends one word. "UPDATE t\n   SET NOPE = 'Łódź', ID = 2
  // ..." stops after the eighth space, leaving "UPDATE t SET NOPE = 'Łódź', ID =" once the last
  // space is trimmed.
  for (; I < Statement.size() && Words < kWords && S.size() < kLength; ++I) {
    const char C = Statement[I];
    if (C == ' ' || C == '\t' || C == '\r' || C == '\n') {
      if (!S.empty() && S.back() != ' ') {
        S += ' ';
        ++Words;
      }
    } else {
      S += C;
    }
  }
  while (!S.empty() && S.back() == ' ') S.pop_back();
  // The scan resumes where the loop stopped, so only trailing blanks do not add " ...".
  const bool Cut = Statement.find_first_not_of(" \t\r\n", I) != std::string::npos;
  // A cut never splits a character of the terminal's set: the text is CP1250 here.
  return Cut ? S + " ..." : S;
}

}  // namespace

std::vector<std::string> SplitSQLStatements(const std::string& Script) {
  std::vector<std::string> List;
  std::string Current;
  const size_t N = Script.size();
  for (size_t I = 0; I < N; ++I) {
    const char C = Script[I];
    if (C == '\'' || C == '"' || C == '[') {
      // Quotes end at the same quote (a doubled one stays inside), brackets at ']'.
      const char End = C == '[' ? ']' : C;
      size_t J = I + 1;
      for (; J < N; ++J) {
        if (Script[J] != End) continue;
        // A doubled quote, as in 'it''s', is skipped over and stays inside. Brackets have no such
        // doubling, so the first ']' ends them.
        if (End != ']' && J + 1 < N && Script[J + 1] == End) {
          ++J;
          continue;
        }
        break;
      }
      // An unterminated quote leaves J at N, and clamping it to N - 1 copies the rest of the
      // script. "SELECT 'open; FROM t" stays one statement for the engine to report.
      J = std::min(J, N - 1);
      Current.append(Script, I, J - I + 1);
      I = J;
    } else if (C == '/' && I + 1 < N && Script[I + 1] == '*') {
      const size_t E = Script.find("*/", I + 2);
      const size_t J = E == std::string::npos ? N - 1 : E + 1;
      Current.append(Script, I, J - I + 1);
      I = J;
    } else if (C == ';') {
      // ";;" pushes an empty statement, dropped with the others below.
      List.push_back(Trimmed(Current));
      Current.clear();
    } else {
      Current += C;
    }
  }
  // Text after the last ';' is the final statement; "A;" leaves an empty one, which is dropped.
  List.push_back(Trimmed(Current));
  std::vector<std::string> Statements;
  for (std::string& S : List)
    if (!S.empty()) Statements.push_back(std::move(S));
  return Statements;
}

std::string TerminalCharset() {
  const char* Set = nl_langinfo(CODESET);
  const std::string S = Set != nullptr ? Set : "";
  // A locale with no set, or an ASCII one such as plain C, gets UTF-8, which reads and writes
  // ASCII unchanged.
  if (S.empty() || S == "ANSI_X3.4-1968" || S == "ASCII" || S == "US-ASCII") return "UTF-8";
  return S;
}

int RunSQLScript(const std::string& Dir, const std::string& Script, std::ostream& Out, std::ostream& Err,
                 uint16_t LanguageID, const std::string& Charset) {
  try {
    // is_directory is false for an empty Dir, so Path below always has a last character.
    if (!std::filesystem::is_directory(Dir)) {
      Err << "vxdb-sql: " << Dir << " is not a directory\n";
      return 1;
    }
    std::string Text;
    // The conversion is done once, before splitting, so quotes and ';' are found in CP1250 text.
    // An unknown set ends the run with 1 before the database is opened.
    if (!CharsetToCp1250(Script, Charset, Text)) {
      Err << "vxdb-sql: the character set " << Charset << " is not known\n";
      return 1;
    }
    // A factory that is already set is kept.
    if (!GetTableFilesFactory()) SetTableFilesFactory(MakeTableFiles);
    // The session's temporary result tables and the work tables of restructures.
    TPrivateFolder Private("vxdbsql");
    auto Session = std::make_unique<TDataSession>();
    Session->LanguageID = LanguageID;
    Session->SortID = 0;
    Session->SetPrivateDir(Private.Path());
    std::string Path = Dir;
    if (Path.back() != '/') Path += '/';
    TDataDirectory* D = Session->OpenDirectory("db", Path);
    int Result = 0;
    {
      // A single executor serves every statement. It is scoped so that it is gone before
      // CloseDirectory.
      TSQLExecutor Executor(D);
      const std::vector<std::string> Statements = SplitSQLStatements(Text);
      for (size_t N = 0; N < Statements.size(); ++N) {
        const std::string& S = Statements[N];
        try {
          // An exception from Prepare or Execute names the statement by its number, counted from
          // 1. The break leaves later statements unrun, while the changes made by earlier ones
          // stay in the tables.
          Executor.Prepare(S);
          Executor.Execute();
        } catch (const Exception& E) {
          Err << "vxdb-sql: statement " << N + 1 << " (" << Shown(FirstWords(S), Charset)
              << ") failed: " << Shown(E.Message(), Charset) << '\n';
          Result = 1;
          break;
        }
        // A statement without a result set prints its count; CREATE TABLE prints "0 rows
        // affected".
        if (TDataCursor* C = Executor.ResultCursor())
          WriteResult(C, Out, Charset);
        else
          Out << Executor.RowsAffected() << " rows affected\n";
        // Flushed after each statement, so the output of earlier statements is written even when a
        // later one fails.
        Out.flush();
      }
    }
    Session->CloseDirectory(D);
    return Result;
  } catch (const Exception& E) {
    Err << "vxdb-sql: " << Shown(E.Message(), Charset) << '\n';
  } catch (const std::exception& E) {
    Err << "vxdb-sql: " << E.what() << '\n';
  }
  return 1;
}
