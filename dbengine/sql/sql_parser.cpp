// The SQL statement parser: turns the tokens of the statement's expression scanner into the
// clause records of its queries. Every expression goes to the expression parser.
#include <algorithm>
#include <cstdint>
#include <cstdlib>

#include "dbengine/sql/expr_check.h"
#include "dbengine/sql/sql_statement.h"
#include "dbengine/storage/collation.h"
#include "dbengine/storage/data_fields.h"

namespace {
// The ranges of the number clauses: an integer constant is a 32-bit integer; a column position
// counts the table's columns; the BLOB file takes blocks of 64 bytes and more.
constexpr int64_t kMinIntegerConstant = INT32_MIN, kMaxIntegerConstant = INT32_MAX;
constexpr int64_t kMinBlobBlockSize = 64;

// Caps a name at 255 characters. Every name TakeName returns, and every table, database and
// correlation name SetName stores, goes through it, so a longer name is shortened rather than
// refused.
std::string Cut(const std::string& S) {
  return S.size() > 255 ? S.substr(0, 255) : S;
}

// Returns what follows the last backslash, slash or colon. For example, "C:\data\cust.dat" gives
// "cust.dat", and a text with none of these comes back whole.
std::string FilePart(const std::string& S) {
  size_t P = S.find_last_of("\\/:");
  return P == std::string::npos ? S : S.substr(P + 1);
}

// Cuts at the last dot only. So "cust.dat" gives "cust", "a.b.c" gives "a.b", and a name without a
// dot is returned unchanged.
std::string WithoutExtension(const std::string& S) {
  size_t P = S.rfind('.');
  return P == std::string::npos ? S : S.substr(0, P);
}

// Only a function node with one of the five aggregate codes counts. A null node is not an
// aggregate.
bool IsAggregate(const TExpToken* N) {
  return N && N->Kind == nkFunction &&
         (N->Code == fnSum || N->Code == fnCount || N->Code == fnMin || N->Code == fnMax || N->Code == fnAvg);
}

// Searches the whole subtree through all three operands. ParseResultItem uses it to refuse
// aggregates nested in an aggregate's argument or placed inside an expression.
bool ContainsAggregate(const TExpToken* N) {
  if (!N) return false;
  if (IsAggregate(N)) return true;
  return ContainsAggregate(N->Operand1) || ContainsAggregate(N->Operand2) || ContainsAggregate(N->Operand3);
}

// Maps to the result field's Aggregate kind: 1 SUM, 2 MIN, 3 MAX, 4 AVG. Any other code, COUNT
// included, gives 5, so it must only be called for a node IsAggregate accepted.
uint8_t AggregateKind(uint8_t Code) {
  switch (Code) {
    case fnSum:
      return 1;
    case fnMin:
      return 2;
    case fnMax:
      return 3;
    case fnAvg:
      return 4;
    default:
      return 5;
  }
}

// Pre-order walk that appends every node flagged as a parameter marker. A node is appended before
// its operands, and Operand1 is visited before Operand2 and Operand3.
void CollectParams(TExpToken* N, std::vector<TExpToken*>& Out) {
  if (!N) return;
  if (N->Parameter) Out.push_back(N);
  CollectParams(N->Operand1, Out);
  CollectParams(N->Operand2, Out);
  CollectParams(N->Operand3, Out);
}
}  // namespace

// Setting the same name again changes nothing. A new name is cut to 255 characters, and it also
// becomes the result name while none was given, except for "*", which leaves the result name
// empty.
void TResultField::SetSourceName(const std::string& Name) {
  if (Name == SourceName) return;
  SourceName = Cut(Name);
  if (ResultName.empty() && Name != "*") ResultName = SourceName;
}

// Splits the table text three ways. MEMORY takes only the file part, under database "Memory". A
// text containing ':' or '\' is split at its last separator, the database keeping the separator,
// so "C:\data\cust.dat" gives database "C:\data\" and table "cust.dat". Any other text, even
// "a/b.dat", keeps the owner's database.
void TSourceTable::SetName(const std::string& Text, bool InMemory, const std::string& OwnerDatabase) {
  Memory = InMemory ? 1 : 0;
  if (InMemory) {
    TableName = Cut(FilePart(Text));
    DatabaseName = "Memory";
  } else if (Text.find_first_of(":\\") != std::string::npos) {
    size_t P = Text.find_last_of("\\/:");
    TableName = Cut(Text.substr(P + 1));
    DatabaseName = Cut(Text.substr(0, P + 1));
  } else {
    TableName = Cut(Text);
    DatabaseName = OwnerDatabase;
  }
  // A correlation name already given (by AS or a bare alias, read before SetName is called) is
  // kept. Otherwise it is the file part without extension, so "C:\data\cust.dat" is known as
  // "cust".
  if (CorrelationName.empty()) CorrelationName = Cut(WithoutExtension(FilePart(Text)));
}

TDataQuery::TDataQuery(TQueryStatement* Owner, bool SubQuery) : Owner(Owner), SubQuery(SubQuery) {}

// Puts every clause flag and option back to its default, so a query parsed again starts clean. The
// BLOB block size becomes 512 and the user version 1.0. LastAutoInc becomes -1, which a parsed
// LAST AUTOINC (0 or more) can never equal.
void TDataQuery::Reset() {
  Kind = 0;
  Distinct = HasAvg = HasExpressionColumns = MultipleSources = NoJoinOptimize = false;
  HiddenColumns = 0;
  HasCondition = HasHaving = HasOrderBy = NoCase = GroupBy = IntoMemory = InsertFromSelect = WithLocks =
      false;
  OrderByIndex = 255;
  ResultTableName.clear();
  Encrypted = EncryptedGiven = LanguageGiven = SortGiven = false;
  Password.clear();
  LanguageId = SortId = 0;
  BlobBlockSize = 512;
  BlobBlockSizeGiven = DescriptionGiven = MajorGiven = MinorGiven = false;
  Description.clear();
  MajorVersion = 1;
  MinorVersion = 0;
  NoBackup = false;
  LastAutoInc = -1;
  DropIndexName.clear();
  NoAutoInc = false;
  CommitInterval = 0;
  CommitIntervalGiven = false;
  RowsAffected = 0;
}

TExpressionParser& TDataQuery::P() {
  return Owner->Parser;
}

// Every Head passed here ends with an opening quote. The offending token's text and the closing
// quote complete the message, as in "FROM keyword expected, instead found 'x'".
void TDataQuery::FailAt(const std::string& Head) {
  P().Fail(Head + P().TokenText() + "'");
}

void TDataQuery::RequireKeyword(const char* Word, const char* After) {
  if (!Kw(Word)) FailAt(std::string(Word) + " keyword expected after " + After + " keyword, instead found '");
}

// Only a plain identifier can match a keyword. A bracketed or quoted word never does, which is how
// a table or column named like a keyword is written.
bool TDataQuery::Kw(const char* W) {
  return P().TokenKind() == tkIdentifier && P().IsKeyword(W);
}

// Identifiers, bracketed names and strings can all stand for a name.
bool TDataQuery::IsName() {
  uint8_t K = P().TokenKind();
  return K == tkIdentifier || K == tkBracketed || K == tkString;
}

std::string TDataQuery::TakeName() {
  // Strings and bracketed names give their contents (the scanner strips the quotes).
  std::string S = P().TokenText();
  // Consumes the token, so the caller's next check sees what follows the name.
  P().NextToken();
  return Cut(S);
}

// One optional ';' may end the statement. Anything after it, or any other token, fails.
void TDataQuery::ParseEnd(const char* KindName) {
  if (P().IsSymbol(';')) P().NextToken();
  if (P().TokenKind() != tkEnd)
    FailAt(std::string("End of ") + KindName + " statement expected, instead found '");
}

// Refuses a clause that is empty, that is, one that starts at the end of text or at ';', ')' or
// ','. The Flags tell the expression parser what the clause may contain: aggregates, '*',
// predicates, parameters or sub-selects.
TExpToken* TDataQuery::Clause(const char* Context, const char* EmptyMessage, uint8_t Flags) {
  P().Context = Context;
  if (P().TokenKind() == tkEnd || P().IsSymbol(';') || P().IsSymbol(')') || P().IsSymbol(','))
    P().Fail(EmptyMessage);
  return P().ParseExpression(Flags);
}

int64_t TDataQuery::NumberClause(const char* Context, const char* EmptyMessage, int64_t Min, int64_t Max) {
  P().Context = Context;
  if (P().TokenKind() == tkEnd || P().IsSymbol(';') || P().IsSymbol(')') || P().IsSymbol(','))
    P().Fail(EmptyMessage);
  // A leading '-' is read here as a separate token, so a negative bound can be checked before the
  // number is converted.
  bool Negative = false;
  if (P().IsSymbol('-')) {
    Negative = true;
    P().NextToken();
  }
  if (P().TokenKind() != tkInteger) P().Fail(std::string("Integer constant expected in ") + Context);
  const std::string T = P().TokenText();
  // A value out of the clause's range is refused as written, never cut to the field that keeps it.
  const size_t Digits = T.size() - std::min(T.find_first_not_of('0'), T.size());
  const int64_t V = Digits > 18 ? INT64_MAX : std::strtoll(T.c_str(), nullptr, 10);
  // With Min INT32_MIN and Max INT32_MAX, "-2147483648" is accepted while "2147483648" fails.
  const int64_t Signed = Negative ? -V : V;
  if (Signed < Min || Signed > Max)
    P().Fail("Integer from " + std::to_string(Min) + " to " + std::to_string(Max) + " expected in " +
             Context + ", instead found '" + (Negative ? "-" : "") + T + "'");
  // The number is consumed only after it passed the range check.
  P().NextToken();
  return Signed;
}

// A new join is added only when no existing join to Target has the same type or has type 0. A
// matching join receives this condition ANDed after its own, and a type-0 join takes this type.
void TSourceTable::AddJoin(TSourceTable* Target, uint8_t Type, TExpToken* Condition) {
  TExpTree Cond(Condition);
  for (auto& J : Joins)
    if (J->Target == Target && (J->JoinType == Type || J->JoinType == 0)) {
      // Several conditions towards one table form one condition joined with AND.
      TExpToken* And = GetExpToken();
      And->Kind = nkBinary;
      And->Code = opAnd;
      And->DataType = ftBoolean;
      // The existing condition may be empty, so only a present left operand is reparented.
      And->Operand1 = J->Condition.Release();
      And->Operand2 = Cond.Release();
      if (And->Operand1) And->Operand1->Parent = And;
      And->Operand2->Parent = And;
      J->Condition.Reset(And);
      if (J->JoinType == 0) J->JoinType = Type;
      return;
    }
  auto J = std::make_unique<TTableJoin>();
  J->Owner = this;
  J->JoinType = Type;
  J->Target = Target;
  J->Condition.Reset(Cond.Release());
  Joins.push_back(std::move(J));
}

void TDataQuery::AddJoin(TSourceTable* From, TSourceTable* To, uint8_t Type, TExpToken* Condition) {
  From->AddJoin(To, Type, Condition);
}

// The first condition becomes the WHERE. Each later one is ANDed on the right, so the text order
// is kept: ON a, then ON b, then WHERE c gives ((a AND b) AND c).
void TDataQuery::AddWhere(TExpToken* Cond) {
  if (!Where.Get()) {
    Where.Reset(Cond);
    return;
  }
  TExpToken* And = GetExpToken();
  And->Kind = nkBinary;
  And->Code = opAnd;
  And->DataType = ftBoolean;
  And->Operand1 = Where.Release();
  And->Operand2 = Cond;
  And->Operand1->Parent = And;
  Cond->Parent = And;
  Where.Reset(And);
}

// Dispatches on the first keyword; each Parse* routine consumes its own keyword. Reset runs first,
// so a query parsed again drops its earlier clauses' flags.
void TDataQuery::Parse() {
  Reset();
  if (Kw("SELECT")) {
    ParseSelect();
    // A sub-select returns at its closing text so the enclosing clause can go on. Only the main
    // SELECT must reach the end.
    if (!SubQuery) ParseEnd("SELECT");
  } else if (Kw("INSERT")) {
    ParseInsert();
  } else if (Kw("UPDATE")) {
    ParseUpdate();
  } else if (Kw("DELETE")) {
    ParseDelete();
  } else if (Kw("CREATE")) {
    P().NextToken();
    // For CREATE, the words UNIQUE, ASC, DESC and NOCASE also start an index statement. They are
    // left unread, because ParseCreateIndex reads them itself.
    if (Kw("TABLE"))
      ParseCreateTable();
    else if (Kw("INDEX") || Kw("UNIQUE") || Kw("ASC") || Kw("ASCENDING") || Kw("DESC") || Kw("DESCENDING") ||
             Kw("NOCASE"))
      ParseCreateIndex();
    else
      FailAt("TABLE or INDEX keyword expected, instead found '");
  } else if (Kw("ALTER")) {
    P().NextToken();
    if (!Kw("TABLE")) FailAt("TABLE keyword expected, instead found '");
    ParseAlterTable();
  } else if (Kw("DROP")) {
    P().NextToken();
    if (Kw("TABLE")) {
      Kind = skDropTable;
      P().NextToken();
      ParseSimpleTable("Table name expected after TABLE keyword, instead found '",
                       "Table name expected after TABLE keyword, instead found '");
      ParseEnd("DROP TABLE");
    } else if (Kw("INDEX")) {
      Kind = skDropIndex;
      P().NextToken();
      bool Mem = false;
      if (Kw("MEMORY")) {
        Mem = true;
        P().NextToken();
      }
      if (!IsName()) FailAt("Table name expected after INDEX keyword, instead found '");
      // The index name is parsed as an expression so that "table.index" splits: a column node
      // gives the table as its correlation name and the index as its column name. Any other node
      // leaves the table text empty.
      TExpTree N(Clause("index name expression", "Index name expression is empty", 0));
      auto S = std::make_unique<TSourceTable>();
      S->Query = this;
      S->Position = 1;
      std::string Table = N->Kind == nkColumn ? N->CorrelationName : std::string();
      std::string Index = N->Kind == nkColumn ? N->ColumnName : N->Text;
      S->SetName(Table, Mem, Owner->OwnerDatabase);
      DropIndexName = Cut(Index);
      Sources.push_back(std::move(S));
      ParseEnd("DROP INDEX");
    } else
      FailAt("TABLE or INDEX keyword expected, instead found '");
  } else {
    FailAt("SELECT, INSERT, UPDATE, DELETE, CREATE, ALTER, or DROP keyword expected, instead found '");
  }
}

// Reads "[MEMORY] name [[AS] alias]" and appends the source. Positions are numbered by the caller
// once the FROM list is complete, since a RIGHT JOIN reorders it.
TSourceTable* TDataQuery::ParseTableRef(const char* Head, bool Join, bool InsertSub) {
  bool Mem = false;
  if (Kw("MEMORY")) {
    Mem = true;
    P().NextToken();
  }
  if (!IsName()) FailAt(Head);
  std::string Name = TakeName();
  auto S = std::make_unique<TSourceTable>();
  S->Query = this;
  if (Kw("AS")) {
    P().NextToken();
    if (!IsName()) FailAt("Symbol or string expected after AS keyword, instead found '");
    S->CorrelationName = TakeName();
  } else if (IsName()) {
    // A following identifier that starts the next clause is not taken as an alias: "FROM t WHERE"
    // leaves t unaliased.
    static const char* Stop[] = {"LEFT",  "RIGHT",  "INNER", "JOIN",      "WHERE", "ORDER",
                                 "GROUP", "HAVING", "WITH",  "ENCRYPTED", "FULL",  "ON"};
    bool Stopped = false;
    if (P().TokenKind() == tkIdentifier) {
      for (const char* W : Stop)
        if ((!Join || std::string(W) == "ON" || true) && Kw(W)) Stopped = true;
      // After a FROM table, ON is accepted as the alias. After a JOIN table, ON stops the
      // reference and begins the join condition.
      if (!Join && Kw("ON")) Stopped = false;
      // In the SELECT of an INSERT, NOAUTOINC and COMMIT belong to the INSERT. They must not be
      // read as an alias of the last source table.
      if (InsertSub && (Kw("NOAUTOINC") || Kw("COMMIT"))) Stopped = true;
    }
    if (!Stopped) S->CorrelationName = TakeName();
  }
  S->SetName(Name, Mem, Owner->OwnerDatabase);
  // Correlation names must differ among the sources, whether they were given or derived. "FROM
  // a.dat, c:\x\a.dat" therefore fails, since both are called "a".
  for (auto& O : Sources)
    if (SameText(O->CorrelationName, S->CorrelationName))
      P().Fail("Duplicate table correlation name '" + S->CorrelationName + "'" + " found in source tables");
  TSourceTable* R = S.get();
  Sources.push_back(std::move(S));
  return R;
}

void TDataQuery::ParseResultItem() {
  // Marks the start so MarkedText can later return the item's source text, used as the text of
  // aggregate and expression columns.
  P().MarkPosition();
  auto F = std::make_unique<TResultField>();
  F->Query = this;
  F->Expression.Reset(Clause("source column expression", "Source column expression is empty",
                             pfAggregates | pfAllColumns | pfPredicates | pfParameters));
  TExpToken* N = F->Expression.Get();
  if (IsAggregate(N)) {
    F->Aggregate = AggregateKind(N->Code);
    if (F->Aggregate == 4) HasAvg = true;
    // Only the argument is searched for aggregates, since the node itself is one. So SUM(MAX(x))
    // fails.
    if (ContainsAggregate(N->Operand1)) P().Fail("Aggregate functions cannot be nested");
    // A column argument names the source column. COUNT(*), or an aggregate without an argument,
    // counts every row.
    if (N->Operand1 && N->Operand1->Kind == nkColumn) {
      if (N->Operand1->ColumnName == "*") F->CountAll = true;
      F->CorrelationName = N->Operand1->CorrelationName;
      F->SourceName = N->Operand1->ColumnName;
    } else if (!N->Operand1) {
      F->CountAll = true;
    }
    F->ExpressionText = P().MarkedText();
  } else if (N->Kind == nkColumn) {
    F->CorrelationName = N->CorrelationName;
    F->SetSourceName(N->ColumnName);
  } else {
    if (ContainsAggregate(N)) P().Fail("Aggregate functions cannot be used within expressions");
    F->IsExpression = true;
    F->ExpressionText = P().MarkedText();
    HasExpressionColumns = true;
  }
  // "AS name" also accepts an integer token. In a dotted alias such as AS t.x, only the part after
  // the dot is kept.
  if (Kw("AS")) {
    P().NextToken();
    if (!IsName() && P().TokenKind() != tkInteger)
      FailAt("Symbol or string expected after AS keyword, instead found '");
    F->ResultName = TakeName();
    if (P().IsSymbol('.')) {
      P().NextToken();
      if (!IsName()) FailAt("Symbol or string expected after table correlation name, instead found '");
      F->ResultName = TakeName();
    }
    F->NameGenerated = false;
  } else if (IsName() && !Kw("INTO") && !Kw("FROM")) {
    F->ResultName = TakeName();
    if (P().IsSymbol('.')) {
      P().NextToken();
      if (!IsName()) FailAt("Symbol or string expected after table correlation name, instead found '");
      F->ResultName = TakeName();
    }
    F->NameGenerated = false;
  }
  ResultFields.push_back(std::move(F));
}

// Each item is either a 1-based column number from 1 to 65535, or a name optionally qualified as
// corr.name. ColumnNo stays 0 for named items. Only ORDER BY items take ASC or DESC.
void TDataQuery::ParseColumnList(bool Order) {
  const char* Msg = Order ? "Column name or column number expected in ORDER BY clause, instead found '"
                          : "Column name or column number expected in GROUP BY clause, instead found '";
  for (;;) {
    std::string Name, Corr;
    uint16_t No = 0;
    // The number is checked before it is narrowed. "ORDER BY 0" and "ORDER BY 70000" both fail
    // instead of wrapping.
    if (P().TokenKind() == tkInteger) {
      long V = std::strtol(P().TokenText().c_str(), nullptr, 10);
      if (V < 1 || V > 65535) FailAt(Msg);
      No = static_cast<uint16_t>(V);
      P().NextToken();
    } else if (IsName()) {
      Name = TakeName();
      if (P().IsSymbol('.')) {
        P().NextToken();
        if (!IsName()) FailAt(Msg);
        Corr = Name;
        Name = TakeName();
      }
    } else {
      FailAt(Msg);
    }
    if (Order) {
      auto O = std::make_unique<TOrderByField>();
      O->Query = this;
      O->ColumnName = Name;
      O->CorrelationName = Corr;
      O->ColumnNo = No;
      if (Kw("ASC") || Kw("ASCENDING"))
        P().NextToken();
      else if (Kw("DESC") || Kw("DESCENDING")) {
        O->Descending = 1;
        P().NextToken();
      }
      OrderBy.push_back(std::move(O));
    } else {
      auto G = std::make_unique<TGroupByField>();
      G->Query = this;
      G->ColumnName = Name;
      G->CorrelationName = Corr;
      G->ColumnNo = No;
      GroupByFields.push_back(std::move(G));
    }
    if (!P().IsSymbol(',')) break;
    P().NextToken();
  }
}

void TDataQuery::ParseLanguage() {
  P().NextToken();
  // A language must be a string token. Anything else is validated as the empty name, which leaves
  // the token in place.
  std::string L = P().TokenKind() == tkString ? TakeName() : std::string();
  if (!IsValidLanguageName(L))
    P().Fail("Invalid language constant '" + L + "'" + " specified after LANGUAGE keyword");
  LanguageId = LanguageIdFromName(L);
  LanguageGiven = true;
  // SORT is only read right after LANGUAGE, and is validated against the language just read.
  if (Kw("SORT")) {
    P().NextToken();
    std::string S = P().TokenKind() == tkString ? TakeName() : std::string();
    if (!IsValidSortName(LanguageId, S))
      P().Fail("Invalid sort constant '" + S + "'" + " specified after SORT keyword");
    SortId = SortIdFromName(LanguageId, S);
    SortGiven = true;
  }
}

void TDataQuery::ParseSelect() {
  Kind = skSelect;
  P().NextToken();
  if (Kw("ALL")) P().NextToken();
  if (Kw("DISTINCT")) {
    Distinct = true;
    P().NextToken();
  }
  for (;;) {
    ParseResultItem();
    if (!P().IsSymbol(',')) break;
    P().NextToken();
  }
  if (Kw("INTO")) {
    // A SELECT with INTO is set not to request a live result.
    RequestLive = false;
    P().NextToken();
    if (Kw("MEMORY")) {
      IntoMemory = true;
      P().NextToken();
      if (!IsName()) FailAt("Result table name expected in INTO MEMORY clause, instead found '");
    } else if (!IsName()) {
      FailAt("Result table name expected in INTO clause, instead found '");
    }
    ResultTableName = TakeName();
  }
  if (!Kw("FROM")) FailAt("FROM keyword expected, instead found '");
  P().NextToken();
  // Decided once for the whole FROM list: this SELECT feeds an INSERT.
  bool InsertSub = SubQuery && Owner->MainQuery() && Owner->MainQuery()->Kind == skInsert;
  for (;;) {
    // Each comma-separated item starts a chain of JOINs. Left follows the chain, so "a JOIN b ON
    // .. JOIN c ON .." joins a to b and then b to c.
    TSourceTable* Left =
        ParseTableRef("Table name expected after FROM keyword, instead found '", false, InsertSub);
    for (;;) {
      uint8_t Type;
      if (Kw("JOIN"))
        Type = 1;
      else if (Kw("INNER")) {
        P().NextToken();
        RequireKeyword("JOIN", "INNER");
        Type = 1;
      } else if (Kw("LEFT") || Kw("RIGHT")) {
        Type = Kw("LEFT") ? 2 : 3;
        P().NextToken();
        if (Kw("OUTER")) P().NextToken();
        if (!Kw("JOIN"))
          FailAt(Type == 2 ? "JOIN keyword expected after LEFT or OUTER keyword, instead found '"
                           : "JOIN keyword expected after RIGHT or OUTER keyword, instead found '");
      } else if (Kw("FULL")) {
        P().Fail("Full outer joins are currently not supported in VXDB SQL SELECT statements");
      } else
        break;
      P().NextToken();
      TSourceTable* Right =
          ParseTableRef("Table name expected after JOIN keyword, instead found '", true, InsertSub);
      if (Type == 3) {
        // The right-joined table drives: it goes in front of the source list.
        auto It = Sources.end() - 1;
        std::unique_ptr<TSourceTable> Moved = std::move(*It);
        Sources.erase(It);
        Sources.insert(Sources.begin(), std::move(Moved));
      }
      if (!Kw("ON")) FailAt("ON keyword expected in JOIN clause, instead found '");
      P().NextToken();
      TExpToken* Cond =
          Clause("WHERE or JOIN clause", "WHERE or JOIN clause is empty", pfPredicates | pfParameters);
      // The ON condition is used twice. A copy goes to the join, while the parsed tree itself is
      // ANDed into WHERE, so both own separate nodes.
      AddJoin(Left, Right, Type, CopyExpression(Cond));
      AddWhere(Cond);
      MultipleSources = true;
      HasCondition = true;
      Left = Right;
    }
    // A comma starts another table; any number of them can follow.
    if (!P().IsSymbol(',')) break;
    MultipleSources = true;
    P().NextToken();
  }
  // Positions are 1-based in the final source order, which a RIGHT JOIN may have changed.
  for (size_t I = 0; I < Sources.size(); ++I) Sources[I]->Position = static_cast<uint16_t>(I + 1);
  if (Kw("WHERE")) {
    P().NextToken();
    AddWhere(Clause("WHERE or JOIN clause", "WHERE or JOIN clause is empty",
                    pfPredicates | pfParameters | pfSubSelects));
    HasCondition = true;
  }
  if (Kw("GROUP")) {
    P().NextToken();
    RequireKeyword("BY", "GROUP");
    P().NextToken();
    ParseColumnList(false);
    GroupBy = true;
  }
  if (Kw("HAVING")) {
    P().NextToken();
    // HAVING may hold aggregates but, unlike WHERE, neither parameters nor sub-selects.
    Having.Reset(Clause("HAVING clause", "HAVING clause is empty", pfAggregates));
    HasHaving = true;
  }
  if (Kw("ORDER")) {
    P().NextToken();
    RequireKeyword("BY", "ORDER");
    P().NextToken();
    ParseColumnList(true);
    HasOrderBy = true;
    // NOCASE is only accepted after the last ORDER BY item, and applies to the whole ordering.
    if (Kw("NOCASE")) {
      NoCase = true;
      P().NextToken();
    }
  }
  // The trailing options must come in this order: WITH LOCKS, LANGUAGE, ENCRYPTED WITH,
  // NOJOINOPTIMIZE. One out of order is left for the caller, where ParseEnd or the enclosing
  // clause fails on it.
  if (Kw("WITH")) {
    P().NextToken();
    RequireKeyword("LOCKS", "WITH");
    WithLocks = true;
    P().NextToken();
  }
  if (Kw("LANGUAGE")) ParseLanguage();
  if (Kw("ENCRYPTED")) {
    P().NextToken();
    RequireKeyword("WITH", "ENCRYPTED");
    P().NextToken();
    // Only a string is taken as the password; a non-empty one turns encryption on. EncryptedGiven
    // records that the clause was written even when the password is empty.
    Password = P().TokenKind() == tkString ? TakeName() : std::string();
    Encrypted = !Password.empty();
    EncryptedGiven = true;
  }
  if (Kw("NOJOINOPTIMIZE")) {
    NoJoinOptimize = true;
    P().NextToken();
  }
}

// NOAUTOINC, when allowed, must come before COMMIT INTERVAL. UPDATE and INSERT allow it; DELETE
// does not.
void TDataQuery::ParseCommitOptions(bool AllowNoAutoInc) {
  if (AllowNoAutoInc && Kw("NOAUTOINC")) {
    NoAutoInc = true;
    P().NextToken();
  }
  if (Kw("COMMIT")) {
    P().NextToken();
    RequireKeyword("INTERVAL", "COMMIT");
    P().NextToken();
    int64_t N =
        NumberClause("commit interval", "Commit interval is empty", kMinIntegerConstant, kMaxIntegerConstant);
    // Values within the integer range but below 1 reach this message, which quotes the value:
    // "COMMIT INTERVAL 0" reports "(0)".
    if (N < 1)
      P().Fail("COMMIT INTERVAL specified (" + std::to_string(N) + ") is invalid, it must be " +
               "greater than 0");
    CommitInterval = static_cast<uint32_t>(N);
    CommitIntervalGiven = true;
  }
}

// Used by every statement with exactly one table. The single source gets position 1, and no alias
// is read here.
void TDataQuery::ParseSimpleTable(const char* Head, const char* AfterMemory) {
  bool Mem = false;
  if (Kw("MEMORY")) {
    Mem = true;
    P().NextToken();
  }
  if (!IsName()) FailAt(Mem ? AfterMemory : Head);
  auto S = std::make_unique<TSourceTable>();
  S->Query = this;
  S->Position = 1;
  S->SetName(TakeName(), Mem, Owner->OwnerDatabase);
  Sources.push_back(std::move(S));
}

void TDataQuery::ParseInsert() {
  Kind = skInsert;
  RequestLive = true;
  P().NextToken();
  if (!Kw("INTO")) FailAt("INTO keyword expected, instead found '");
  P().NextToken();
  ParseSimpleTable("Table name expected after INTO keyword, instead found '",
                   "Table name expected after INTO clause, instead found '");
  // A bare alias may follow the table, unless the next word is VALUES or SELECT.
  if (IsName() && !Kw("VALUES") && !Kw("SELECT")) Sources.back()->CorrelationName = TakeName();
  if (P().IsSymbol('(')) {
    P().NextToken();
    for (;;) {
      auto F = std::make_unique<TUpdateField>();
      F->Query = this;
      P().Context = "table column";
      if (P().TokenKind() == tkEnd || P().IsSymbol(')') || P().IsSymbol(',') || P().IsSymbol('='))
        P().Fail("Table column name is empty");
      // Each column is read as one primary expression. A column node gives its name; any other
      // node gives its text.
      F->Expression.Reset(P().ParsePrimary(0));
      F->ColumnName = F->Expression->Kind == nkColumn ? F->Expression->ColumnName : F->Expression->Text;
      F->CorrelationName = F->Expression->CorrelationName;
      F->Table = Sources.back().get();
      UpdateFields.push_back(std::move(F));
      if (!P().IsSymbol(',')) break;
      P().NextToken();
    }
    if (!P().IsSymbol(')')) FailAt("Right parentheses expected after list of table columns, instead found '");
    P().NextToken();
  } else {
    // Without a column list, one "*" field stands for all the table's columns.
    auto F = std::make_unique<TUpdateField>();
    F->Query = this;
    F->ColumnName = "*";
    F->Table = Sources.back().get();
    UpdateFields.push_back(std::move(F));
  }
  // Records where VALUES or SELECT begins. Statement parsing keeps the text before this point for
  // INSERT ... VALUES, so later statements can be matched against it.
  SourceAt = static_cast<size_t>(P().GetPosition());
  ParseInsertSource();
}

// Clears only what the VALUES part and its options set. Target, columns and correlation name stay
// as parsed.
void TDataQuery::ParseValuesAgain() {
  NoAutoInc = false;
  CommitInterval = 0;
  CommitIntervalGiven = false;
  RowsAffected = 0;
  ParseInsertSource();
}

void TDataQuery::ParseInsertSource() {
  if (Kw("VALUES")) {
    P().NextToken();
    if (!P().IsSymbol('(')) FailAt("Left parentheses expected after VALUES keyword, instead found '");
    P().NextToken();
    // A list parsed again takes the places of the values before it.
    size_t Count = 0;
    for (;;) {
      if (Count == UpdateValues.size()) {
        UpdateValues.push_back(std::make_unique<TUpdateValue>());
        UpdateValues.back()->Query = this;
      }
      TUpdateValue& V = *UpdateValues[Count++];
      P().MarkPosition();
      V.Expression.Reset(Clause("value expression", "Value expression is empty", pfParameters));
      V.Text = P().MarkedText();
      if (!P().IsSymbol(',')) break;
      P().NextToken();
    }
    UpdateValues.resize(Count);
    if (!P().IsSymbol(')')) FailAt("Right parentheses expected after list of values, instead found '");
    P().NextToken();
  } else if (Kw("SELECT")) {
    // The SELECT is parsed as a sub-query of this statement with RequestLive set. It does not
    // check for the end, because the INSERT's options and end follow it.
    InsertFromSelect = true;
    TDataQuery* Q = Owner->NewSubQuery();
    Q->Reset();
    Q->RequestLive = true;
    Q->ParseSelect();
    SubSelect = Q;
  } else {
    FailAt("VALUES or SELECT  keyword expected, instead found '");
  }
  ParseCommitOptions(true);
  ParseEnd("INSERT");
}

void TDataQuery::ParseUpdate() {
  Kind = skUpdate;
  RequestLive = true;
  P().NextToken();
  ParseSimpleTable("Table name expected, instead found '", "Table name expected, instead found '");
  if (Kw("AS")) {
    P().NextToken();
    if (!IsName()) FailAt("Symbol or string expected after AS keyword, instead found '");
    Sources.back()->CorrelationName = TakeName();
  } else if (IsName() && !Kw("SET")) {
    Sources.back()->CorrelationName = TakeName();
  }
  if (!Kw("SET")) FailAt("SET keyword expected, instead found '");
  P().NextToken();
  // Each "column = value" pair appends one field and one value, so UpdateFields[i] and
  // UpdateValues[i] always belong together.
  for (;;) {
    auto F = std::make_unique<TUpdateField>();
    F->Query = this;
    F->Table = Sources.back().get();
    P().Context = "table column";
    if (P().TokenKind() == tkEnd || P().IsSymbol(')') || P().IsSymbol(',') || P().IsSymbol('='))
      P().Fail("Table column name is empty");
    F->Expression.Reset(P().ParsePrimary(0));
    F->ColumnName = F->Expression->Kind == nkColumn ? F->Expression->ColumnName : F->Expression->Text;
    F->CorrelationName = F->Expression->CorrelationName;
    UpdateFields.push_back(std::move(F));
    if (!P().IsSymbol('=')) FailAt("Assignment (=) operator expected after column name, instead found '");
    P().NextToken();
    auto V = std::make_unique<TUpdateValue>();
    V->Query = this;
    P().MarkPosition();
    V->Expression.Reset(Clause("value expression", "Value expression is empty", pfParameters));
    V->Text = P().MarkedText();
    UpdateValues.push_back(std::move(V));
    if (!P().IsSymbol(',')) break;
    P().NextToken();
  }
  if (Kw("WHERE")) {
    P().NextToken();
    AddWhere(Clause("WHERE or JOIN clause", "WHERE or JOIN clause is empty",
                    pfPredicates | pfParameters | pfSubSelects));
    HasCondition = true;
  }
  ParseCommitOptions(true);
  ParseEnd("UPDATE");
}

void TDataQuery::ParseDelete() {
  Kind = skDelete;
  RequestLive = true;
  P().NextToken();
  if (!Kw("FROM")) FailAt("FROM keyword expected, instead found '");
  P().NextToken();
  ParseSimpleTable("Table name expected, instead found '", "Table name expected, instead found '");
  if (Kw("AS")) {
    P().NextToken();
    if (!IsName()) FailAt("Symbol or string expected after AS keyword, instead found '");
    Sources.back()->CorrelationName = TakeName();
  } else if (IsName() && !Kw("WHERE") && !Kw("NOJOINOPTIMIZE") && !Kw("COMMIT")) {
    Sources.back()->CorrelationName = TakeName();
  }
  if (Kw("WHERE")) {
    P().NextToken();
    AddWhere(Clause("WHERE or JOIN clause", "WHERE or JOIN clause is empty",
                    pfPredicates | pfParameters | pfSubSelects));
    HasCondition = true;
  }
  // NOJOINOPTIMIZE comes after WHERE and before COMMIT INTERVAL.
  if (Kw("NOJOINOPTIMIZE")) {
    NoJoinOptimize = true;
    P().NextToken();
  }
  ParseCommitOptions(false);
  ParseEnd("DELETE");
}

// Reads "name type [DESCRIPTION s] [NOT NULL] [DEFAULT v] [MIN v] [MAX v] [CHARCASE ...]". The
// options are tried only in that order; one out of place ends the definition, and the caller then
// fails on it.
void TDataQuery::ParseColumnDef(TCreateField& F, bool Alter) {
  F.Query = this;
  if (!IsName()) FailAt("Column name expected, instead found '");
  F.Name = TakeName();
  F.Definition.Reset(GetExpToken());
  P().Context = "column definition";
  // The data type keyword is read onto a fresh node. REDEFINE in ALTER TABLE passes true as the
  // last argument, where plain column definitions pass false.
  P().ParseDataTypeKeyword(F.Definition.Get(), 0, Alter && F.Redefine);
  TExpToken* Type = F.Definition.Get();
  if (Type->DataType != 0) {
    // The type's arguments (a chain on the definition node) are checked as CAST checks them: a
    // length of 1 to 250, a decimal scale of at most 4, a BLOB kind the engine knows.
    TTypeCheckContext Check;
    Check.ErrorCode = P().ErrorCode;
    Check.TableName = P().TableName;
    Check.Context = P().Context;
    ApplyDataTypeArguments(Check, Type);
  }
  F.DataType = Type->DataType;
  F.SubType = Type->SubType;
  // A string column's size is one less than the type node's Size, a BYTES column's is the node's
  // Size, and every other type has 0. Scale is only kept for BCD.
  F.Size = Type->DataType == ftString ? Type->Size - 1 : Type->DataType == ftBytes ? Type->Size : 0;
  F.Scale = Type->DataType == ftBCD ? Type->Scale : 0;
  auto Value = [&](std::string& Text, bool& Given) {
    P().NextToken();
    // A token after DESCRIPTION that is not a string is skipped and leaves the description empty.
    Text = P().TokenKind() == tkString ? TakeName() : (P().NextToken(), std::string());
    Given = true;
  };
  if (Kw("DESCRIPTION")) Value(F.Description, F.DescriptionGiven);
  if (Kw("NOT")) {
    P().NextToken();
    RequireKeyword("NULL", "NOT");
    P().NextToken();
    F.NotNull = F.NotNullGiven = true;
  }
  // DEFAULT, MIN and MAX keep their value as raw text of exactly one token. A string gives its
  // contents, any other token its text, and only the end of the statement is refused.
  auto Token = [&](std::string& Text, bool& Given) {
    P().NextToken();
    if (P().TokenKind() == tkEnd) FailAt("Value expected, instead found '");
    // One token, whatever it holds: a string's text may be the same as the token after it.
    if (P().TokenKind() == tkString) {
      Text = TakeName();
    } else {
      Text = P().TokenText();
      P().NextToken();
    }
    Given = true;
  };
  if (Kw("DEFAULT")) Token(F.DefaultText, F.DefaultGiven);
  if (Kw("MIN") || Kw("MINIMUM")) Token(F.MinText, F.MinGiven);
  if (Kw("MAX") || Kw("MAXIMUM")) Token(F.MaxText, F.MaxGiven);
  if (Kw("CHARCASE")) {
    P().NextToken();
    // CHARCASE codes: 2 UPPER, 1 LOWER, 0 NOCHANGE.
    if (Kw("UPPER"))
      F.CharCase = 2;
    else if (Kw("LOWER"))
      F.CharCase = 1;
    else if (Kw("NOCHANGE"))
      F.CharCase = 0;
    else
      FailAt("UPPER, LOWER, or NOCHANGE keyword expected after CHARCASE keyword, instead found '");
    F.CharCaseGiven = true;
    P().NextToken();
  }
  (void)Value;
}

void TDataQuery::ParseIndexColumns(TCreateIndex& I) {
  if (!P().IsSymbol('(')) FailAt("Left parentheses expected after KEY keyword, instead found '");
  P().NextToken();
  for (;;) {
    P().Context = "index column";
    if (P().TokenKind() == tkEnd || P().IsSymbol(')') || P().IsSymbol(','))
      P().Fail("Index column name is empty");
    TExpTree N(P().ParsePrimary(0));
    // A string constant that is not a parameter names a column by its value. Any other primary
    // expression gives its column name or text.
    if (N->Kind == nkConstant && !N->Parameter && N->DataType == ftString)
      I.Columns.push_back(N->AsString());
    else
      I.Columns.push_back(N->Kind == nkColumn ? N->ColumnName : N->Text);
    if (!P().IsSymbol(',')) break;
    P().NextToken();
  }
  if (!P().IsSymbol(')')) FailAt("Right parentheses expected after primary key clause, instead found '");
  P().NextToken();
}

void TDataQuery::ParseCompress(TCreateIndex& I) {
  if (!Kw("COMPRESS")) return;
  P().NextToken();
  // COMPRESS codes: 0 NONE, 1 DUPBYTE, 2 TRAILBYTE, 3 FULL. Without the keyword, the index keeps
  // its existing setting.
  if (Kw("NONE"))
    I.Compression = 0;
  else if (Kw("DUPBYTE"))
    I.Compression = 1;
  else if (Kw("TRAILBYTE"))
    I.Compression = 2;
  else if (Kw("FULL"))
    I.Compression = 3;
  else
    FailAt("FULL, DUPBYTE, TRAILBYTE, or NONE keyword expected after COMPRESS keyword, instead found '");
  P().NextToken();
}

// Reads "[CONSTRAINT name] [UNIQUE] [ASC|DESC] [NOCASE] PRIMARY KEY (columns) [COMPRESS ...]",
// with the modifiers in that order. It returns true or raises; the bool parameter is not read.
bool TDataQuery::ParsePrimaryKey(TCreateIndex& I, bool) {
  if (Kw("CONSTRAINT")) {
    P().NextToken();
    if (!IsName()) FailAt("PRIMARY keyword expected, instead found '");
    I.Name = TakeName();
  }
  if (Kw("UNIQUE")) {
    I.Unique = true;
    P().NextToken();
  }
  if (Kw("ASC") || Kw("ASCENDING"))
    P().NextToken();
  else if (Kw("DESC") || Kw("DESCENDING")) {
    I.Descending = true;
    P().NextToken();
  }
  if (Kw("NOCASE")) {
    I.NoCase = true;
    P().NextToken();
  }
  if (!Kw("PRIMARY")) FailAt("PRIMARY keyword expected, instead found '");
  P().NextToken();
  RequireKeyword("KEY", "PRIMARY");
  P().NextToken();
  ParseIndexColumns(I);
  ParseCompress(I);
  return true;
}

void TDataQuery::ParseTableOptions() {
  // The table options must come in this order: DESCRIPTION, BLOB BLOCK SIZE, LANGUAGE, ENCRYPTED
  // WITH, then any number of USER MAJOR/MINOR VERSION clauses.
  if (Kw("DESCRIPTION")) {
    P().NextToken();
    Description = P().TokenKind() == tkString ? TakeName() : std::string();
    DescriptionGiven = true;
  }
  if (Kw("BLOB")) {
    P().NextToken();
    RequireKeyword("BLOCK", "BLOB");
    P().NextToken();
    RequireKeyword("SIZE", "BLOCK");
    P().NextToken();
    // The BLOB block size runs from 64 to 65535, so the narrowing cast cannot lose bits.
    BlobBlockSize = static_cast<uint16_t>(
        NumberClause("BLOB block size", "BLOB block size is empty", kMinBlobBlockSize, UINT16_MAX));
    BlobBlockSizeGiven = true;
  }
  if (Kw("LANGUAGE")) ParseLanguage();
  if (Kw("ENCRYPTED")) {
    P().NextToken();
    RequireKeyword("WITH", "ENCRYPTED");
    P().NextToken();
    Password = P().TokenKind() == tkString ? TakeName() : std::string();
    Encrypted = !Password.empty();
    EncryptedGiven = true;
  }
  // USER clauses may repeat, with a later one replacing an earlier value. When MAJOR was already
  // given, a wrong word after USER gets the message that names MINOR.
  while (Kw("USER")) {
    P().NextToken();
    bool Major = Kw("MAJOR");
    if (!Major && !Kw("MINOR"))
      FailAt(MajorGiven ? "MINOR keyword expected after USER keyword, instead found '"
                        : "MAJOR keyword expected after USER keyword, instead found '");
    P().NextToken();
    if (!Kw("VERSION"))
      FailAt(Major ? "VERSION keyword expected after MAJOR keyword, instead found '"
                   : "VERSION keyword expected after MINOR keyword, instead found '");
    P().NextToken();
    uint16_t V = static_cast<uint16_t>(
        NumberClause("user version number", "User version number is empty", 0, UINT16_MAX));
    if (Major) {
      MajorVersion = V;
      MajorGiven = true;
    } else {
      MinorVersion = V;
      MinorGiven = true;
    }
  }
}

void TDataQuery::ParseCreateTable() {
  Kind = skCreateTable;
  P().NextToken();
  ParseSimpleTable("Table name expected after CREATE TABLE keywords, instead found '",
                   "Table name expected, instead found '");
  if (!P().IsSymbol('(')) FailAt("Left parentheses expected before list of table columns, instead found '");
  P().NextToken();
  static const char* Stops[] = {"CONSTRAINT", "PRIMARY",    "UNIQUE", "ASC",         "ASCENDING",
                                "DESC",       "DESCENDING", "NOCASE", "DESCRIPTION", "BLOB",
                                "LANGUAGE",   "ENCRYPTED",  "USER"};
  // A column list ends at ')' or at any word that starts the key clause or the table options.
  auto AtStop = [&] {
    if (P().IsSymbol(')')) return true;
    for (const char* W : Stops)
      if (Kw(W)) return true;
    return false;
  };
  bool First = true;
  // Columns are separated by commas. A comma right before the key clause or options is allowed, as
  // in "(a INTEGER, PRIMARY KEY (a))", and an empty list "()" parses with no columns.
  while (!AtStop()) {
    if (!First) {
      if (!P().IsSymbol(',')) break;
      P().NextToken();
      if (AtStop()) break;
    }
    auto F = std::make_unique<TCreateField>();
    ParseColumnDef(*F, false);
    // Field numbers are 1-based in the order the columns are written.
    F->FieldNo = static_cast<uint16_t>(CreateFields.size() + 1);
    CreateFields.push_back(std::move(F));
    First = false;
  }
  // At most one key clause is allowed, and only after the columns. A comma after it is optional.
  if (Kw("CONSTRAINT") || Kw("PRIMARY") || Kw("UNIQUE") || Kw("ASC") || Kw("ASCENDING") || Kw("DESC") ||
      Kw("DESCENDING") || Kw("NOCASE")) {
    auto I = std::make_unique<TCreateIndex>();
    I->Query = this;
    ParsePrimaryKey(*I, false);
    CreateIndexes.push_back(std::move(I));
    if (P().IsSymbol(',')) P().NextToken();
  }
  // The table options are written inside the parentheses, before the closing ')'.
  ParseTableOptions();
  if (!P().IsSymbol(')')) FailAt("Right parentheses expected after CREATE TABLE statement, instead found '");
  P().NextToken();
  ParseEnd("CREATE TABLE");
}

void TDataQuery::ParseCreateIndex() {
  Kind = skCreateIndex;
  auto I = std::make_unique<TCreateIndex>();
  I->Query = this;
  // The modifiers are read in the order UNIQUE, ASC/DESC, NOCASE, and must all come before the
  // INDEX keyword.
  if (Kw("UNIQUE")) {
    I->Unique = true;
    P().NextToken();
  }
  if (Kw("ASC") || Kw("ASCENDING"))
    P().NextToken();
  else if (Kw("DESC") || Kw("DESCENDING")) {
    I->Descending = true;
    P().NextToken();
  }
  if (Kw("NOCASE")) {
    I->NoCase = true;
    P().NextToken();
  }
  if (!Kw("INDEX")) FailAt("INDEX keyword expected, instead found '");
  P().NextToken();
  if (!IsName()) FailAt("Index name expected after INDEX keyword, instead found '");
  I->Name = TakeName();
  if (!Kw("ON")) FailAt("ON keyword expected after index name, instead found '");
  P().NextToken();
  ParseSimpleTable("Table name expected after ON keyword, instead found '",
                   "Table name expected, instead found '");
  ParseIndexColumns(*I);
  ParseCompress(*I);
  CreateIndexes.push_back(std::move(I));
  ParseEnd("CREATE INDEX");
}

void TDataQuery::ParseAlterTable() {
  Kind = skAlterTable;
  P().NextToken();
  ParseSimpleTable("Table name expected after ALTER TABLE keywords, instead found '",
                   "Table name expected, instead found '");
  // Each comma-separated item begins with ADD, REDEFINE or DROP. It is then a key item when a key
  // clause word follows, and a column item otherwise.
  for (;;) {
    bool Add = Kw("ADD"), Redef = Kw("REDEFINE"), Drop = Kw("DROP");
    if (!Add && !Redef && !Drop) FailAt("ADD, DROP, or REDEFINE keyword expected, instead found '");
    P().NextToken();
    bool KeyClause = Kw("CONSTRAINT") || Kw("PRIMARY") || Kw("UNIQUE") || Kw("ASC") || Kw("ASCENDING") ||
                     Kw("DESC") || Kw("DESCENDING") || Kw("NOCASE");
    if (KeyClause) {
      auto I = std::make_unique<TCreateIndex>();
      I->Query = this;
      I->Add = Add;
      I->Redefine = Redef;
      I->Drop = Drop;
      // DROP of a key takes an optional constraint name and then PRIMARY KEY without columns.
      if (Drop) {
        if (Kw("CONSTRAINT")) {
          P().NextToken();
          if (IsName()) I->Name = TakeName();
        }
        if (!Kw("PRIMARY")) FailAt("PRIMARY keyword expected, instead found '");
        P().NextToken();
        RequireKeyword("KEY", "PRIMARY");
        P().NextToken();
      } else {
        ParsePrimaryKey(*I, false);
      }
      CreateIndexes.push_back(std::move(I));
    } else {
      // The COLUMN keyword is optional.
      if (Kw("COLUMN")) P().NextToken();
      auto F = std::make_unique<TCreateField>();
      F->Query = this;
      F->Add = Add;
      F->Redefine = Redef;
      F->Drop = Drop;
      if (Drop) {
        if (!IsName()) FailAt("Column name expected, instead found '");
        F->Name = TakeName();
      } else {
        // REDEFINE names the existing column first. The full definition that follows, new name
        // included, replaces it.
        if (Redef) {
          if (!IsName()) FailAt("Column name expected, instead found '");
          F->OldName = TakeName();
        }
        ParseColumnDef(*F, true);
        if (Kw("AT")) {
          P().NextToken();
          // AT places the column at a 1-based position, from 1 to the table's maximum number of
          // fields.
          F->AtPosition = static_cast<int32_t>(
              NumberClause("column position", "column position is empty", 1, kMaxTableFields));
        }
      }
      CreateFields.push_back(std::move(F));
    }
    if (!P().IsSymbol(',')) break;
    P().NextToken();
  }
  ParseTableOptions();
  if (Kw("LAST")) {
    P().NextToken();
    RequireKeyword("AUTOINC", "LAST");
    P().NextToken();
    // LAST AUTOINC accepts 0 to 2147483647. A value given here is never the -1 that Reset leaves.
    LastAutoInc = NumberClause("next auto-increment number", "Next auto-increment number is empty", 0,
                               kMaxIntegerConstant);
  }
  if (Kw("NOBACKUP")) {
    NoBackup = true;
    P().NextToken();
  }
  ParseEnd("ALTER TABLE");
}

TQueryStatement::TQueryStatement(const std::string& OwnerDatabase) : OwnerDatabase(OwnerDatabase) {
  // The main query is always Queries[0]. The expression parser creates each sub-select through
  // NewSubQuery, so sub-queries follow in the order their SELECT keyword was reached, an outer one
  // before those nested in it.
  Queries.push_back(std::make_unique<TDataQuery>(this, false));
  Parser.OnParseSubSelect = [this](TExpressionParser&) -> TDataQuery* {
    TDataQuery* Q = NewSubQuery();
    Q->Reset();
    Q->ParseSelect();
    return Q;
  };
}

TQueryStatement::~TQueryStatement() {
  while (!Queries.empty()) Queries.pop_back();
}

TDataQuery* TQueryStatement::NewSubQuery() {
  Queries.push_back(std::make_unique<TDataQuery>(this, true));
  return Queries.back().get();
}

// The statement is parsed with its main query's Parse. Markers are collected afterwards, and the
// prefix is kept for reuse. Consumed is increased by the text read and returned.
uint32_t TQueryStatement::Parse(const std::string& Text, uint32_t& Consumed) {
  Parser.ErrorCode = kSQLErrorCode;
  // A statement reads its numbers with '.' whatever the session's language: the parser keeps the
  // number formats of language 0 (checking and evaluating the statement use the session's).
  // Programs write their statements in code, with ',' between the items of a list: in a session
  // with a decimal comma "key not in (13,32)" would read as the one number 13.32, and the program's
  // own list of left-out keys would leave nothing out. Filters, whose texts users type against a
  // table, read the table's separator.
  Parser.SetText(Text);
  Parser.NextToken();
  // The head is cleared before parsing, so a statement that fails or is not a plain INSERT ...
  // VALUES is never matched by ParseValuesAgain.
  FValuesHead.clear();
  MainQuery()->Parse();
  CollectParameters();
  const TDataQuery* Q = MainQuery();
  // Reuse is limited to INSERT ... VALUES with no sub-select anywhere (a single query). Its head
  // is the text up to where VALUES starts.
  if (Q->Kind == skInsert && !Q->InsertFromSelect && Queries.size() == 1)
    FValuesHead = Text.substr(0, Q->SourceAt);
  Consumed += static_cast<uint32_t>(Parser.GetPosition());
  return Consumed;
}

bool TQueryStatement::ParseValuesAgain(const std::string& Text) {
  const size_t At = FValuesHead.size();
  // Reuse fails when no head is kept, when the text is not longer than the head, or when the text
  // does not start with the same bytes. For example, an INSERT into another table or with other
  // columns starts differently and is parsed anew.
  if (At == 0 || Text.size() <= At || Text.compare(0, At, FValuesHead) != 0) return false;
  // The same bytes up to the keyword scan into the same tokens: the keyword stands where it stood.
  Parser.SetText(Text);
  Parser.ScanFrom(At);
  // Scanning resumes at the recorded point. If the token there is not the VALUES keyword, for
  // instance because the new text switches to SELECT, reuse is refused.
  if (!Parser.IsKeyword("VALUES")) return false;
  MainQuery()->ParseValuesAgain();
  CollectParameters();
  return true;
}

void TQueryStatement::CollectParameters() {
  Params.clear();
  // Markers in the result columns are collected first, for all queries. This tells whether any
  // result column holds a parameter.
  for (auto& Q : Queries)
    for (auto& F : Q->ResultFields) CollectParams(F->Expression.Get(), Params);
  ParametersInResults = !Params.empty();
  // Then, per query, come the markers of WHERE, of each join condition and of the INSERT or SET
  // values.
  for (auto& Q : Queries) {
    CollectParams(Q->Where.Get(), Params);
    for (auto& S : Q->Sources)
      for (auto& J : S->Joins) CollectParams(J->Condition.Get(), Params);
    for (auto& V : Q->UpdateValues) CollectParams(V->Expression.Get(), Params);
  }
  // A sub-select's markers stand between those of the query around it, and the SET values of an
  // UPDATE before its WHERE: the text's order is the caller's.
  std::stable_sort(Params.begin(), Params.end(),
                   [](const TExpToken* A, const TExpToken* B) { return A->Parameter < B->Parameter; });
  // The count comes from the parser and not from Params.size(), since the same marker can be
  // collected more than once.
  ParameterCount = Parser.ParameterCount;
}
