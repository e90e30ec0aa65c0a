/*
 * Parses XML text into a tree of TXMLNode objects by recursive descent, with TXMLStringReader
 * supplying characters from a string. TXMLReader keeps one current character in FCh and moves it
 * forward with NextChar or Advance; Advance throws at the end of data. Match and Element try a
 * construct speculatively: they save the reader state, and on a mismatch they restore it so that
 * another construct can be tried at the same place. ReadDocument hands the caller a document node
 * that owns its whole subtree; attributes, elements, processing instructions and the XML
 * declaration all become children of their owner.
 */
#include "controls/xmlreader.h"

#include <algorithm>
#include <memory>

const char* const XMLNodeKindNames[5] = {"Document", "Element", "Attribute", "ProcessingInstruction",
                                         "XMLDeclaration"};

namespace {

const char DQ = '"';

// Deeper nesting than this is refused, so that hostile input cannot exhaust the stack.
const int MaxElementDepth = 256;

// Only the four XML whitespace bytes (tab, line feed, carriage return, space) count here.
bool IsWhiteSpace(unsigned char C) {
  return C == 9 || C == 10 || C == 13 || C == 32;
}

// Only ASCII letters, ':' and '_' can start a name; bytes from 0x80 upward never can.
bool IsNameStart(unsigned char C) {
  return C == ':' || C == '_' || (C >= 'A' && C <= 'Z') || (C >= 'a' && C <= 'z');
}

// Digits, '-', '.' and the byte 0xB7 may follow the first character of a name but cannot start
// one.
bool IsNameChar(unsigned char C) {
  return (C >= 'A' && C <= 'Z') || (C >= 'a' && C <= 'z') || (C >= '0' && C <= '9') || C == 0xB7 ||
         C == '-' || C == '.' || C == ':' || C == '_';
}

bool EndsWith(const std::string& S, const char* Tail) {
  const std::string_view T(Tail);
  return S.size() >= T.size() && S.compare(S.size() - T.size(), T.size(), T) == 0;
}

const char* const WhiteSpaceSet = "\t\n\r ";

}  // namespace

// ---- TXMLNode -------------------------------------------------------------------------------------

TXMLNode::~TXMLNode() {
  // A node owns its children and frees them recursively, so each node must be added to only one
  // parent.
  for (TXMLNode* Child : FChildren) delete Child;
}

void TXMLNode::AddChild(TXMLNode* Node) {
  FChildren.push_back(Node);
}

// Takes the first occurrence out of the list without deleting it, so ownership passes back to the
// caller, as Element relies on when it unwinds.
void TXMLNode::RemoveChild(TXMLNode* Node) {
  auto It = std::find(FChildren.begin(), FChildren.end(), Node);
  if (It != FChildren.end()) FChildren.erase(It);
}

TXMLNode* TXMLNode::GetChild(int Index) const {
  // Unlike FindChild, which returns nullptr on a miss, an index outside 0..ChildCount()-1 throws
  // EListError.
  if (Index < 0 || Index >= ChildCount()) throw EListError(Format("List index out of bounds (%d)", {Index}));
  return FChildren[static_cast<size_t>(Index)];
}

TXMLNode* TXMLNode::FindChild(const std::string& AName) const {
  return FindNthChild(AName, 0);
}

// N counts only children with the given name, from zero; attributes are children too, so a name
// can match an attribute as well as an element. For example, with children a, b, a,
// FindNthChild("a", 1) returns the third child.
TXMLNode* TXMLNode::FindNthChild(const std::string& AName, int N) const {
  for (TXMLNode* Child : FChildren) {
    if (Child->Name == AName) {
      if (N == 0) return Child;
      --N;
    }
  }
  return nullptr;
}

int TXMLNode::IntValue() const {
  int32_t V;
  // The error message quotes the node's name.
  if (!TryStrToInt(Value, V))
    throw Exception(std::string("Node ") + DQ + Name + DQ + " does not contain a valid integer");
  return V;
}

// ---- TXMLStringReader -----------------------------------------------------------------------------

namespace {
class TXMLStringReaderState : public TXMLReaderState {
 public:
  TXMLStringReaderState(int P, unsigned char C) : Position(P), Ch(C) {}
  std::string ClassName() const override { return "TXMLStringReaderState"; }
  // Saved copy of the reader's position and current character, which is enough to rewind a string
  // reader.
  int Position;
  unsigned char Ch;
};
}  // namespace

bool TXMLStringReader::AtEnd() {
  // FPosition is the 1-based index of the next byte to read. For the text "ab" starting at
  // position 1, two reads leave FPosition at 3, and AtEnd is then true because 2 < 3.
  return static_cast<int>(FText.size()) < FPosition;
}

void TXMLStringReader::NextChar() {
  if (FPosition <= static_cast<int>(FText.size())) {
    // The byte is read at FPosition - 1 because positions are 1-based; once the text is used up,
    // FCh becomes 0.
    FCh = static_cast<unsigned char>(FText[static_cast<size_t>(FPosition - 1)]);
    ++FPosition;
  } else {
    FCh = 0;
  }
}

TXMLReaderState* TXMLStringReader::SaveState() {
  return new TXMLStringReaderState(FPosition, FCh);
}

void TXMLStringReader::RestoreState(TXMLReaderState* State) {
  // The cast assumes that State came from this reader's SaveState.
  auto* S = static_cast<TXMLStringReaderState*>(State);
  FPosition = S->Position;
  FCh = S->Ch;
}

void TXMLStringReader::DiscardState(TXMLReaderState* State) {
  delete State;
}

// ---- TXMLReader -----------------------------------------------------------------------------------

// Holds a saved state and discards it however the scope is left.
class TXMLReader::StateGuard {
 public:
  explicit StateGuard(TXMLReader* R) : FReader(R), FState(R->SaveState()) {}
  ~StateGuard() { FReader->DiscardState(FState); }
  StateGuard(const StateGuard&) = delete;
  StateGuard& operator=(const StateGuard&) = delete;
  // Restore rewinds the reader but keeps the saved state; only the destructor releases it, so
  // Restore may run and the guard is still cleaned up on an exception.
  void Restore() { FReader->RestoreState(FState); }

 private:
  TXMLReader* FReader;
  TXMLReaderState* FState;
};

void TXMLReader::Error(const std::string& Message) {
  throw Exception(Message);
}

void TXMLReader::Advance() {
  // Advance refuses to move past the last character, so constructs that must be closed fail with
  // an error instead of reading zeros. NextChar, used elsewhere, lets FCh become 0 instead.
  if (AtEnd()) Error("Unexpected end of data");
  NextChar();
}

// The source has been read to its end and no character is current.
bool TXMLReader::SourceEnded() {
  // AtEnd alone is not enough, because the last character is still current in FCh just after it is
  // read.
  return AtEnd() && FCh == 0;
}

bool TXMLReader::Match(const char* Literal) {
  const std::string_view L(Literal);
  if (L.empty()) return false;
  // Match consumes characters as it compares them; the guard lets a partial match such as "<!"
  // against "<!--" rewind to where it started.
  StateGuard State(this);
  bool Result;
  size_t I = 0;
  do {
    Result = FCh == static_cast<unsigned char>(L[I]);
    NextChar();
    ++I;
  } while (Result && I < L.size() && !AtEnd());
  if (!Result) State.Restore();
  return Result;
}

// Stops at the end of the source, so trailing whitespace leaves the last character current.
void TXMLReader::SkipWhiteSpace() {
  while (IsWhiteSpace(FCh) && !AtEnd()) NextChar();
}

// The name always starts at FCh. On success, FCh is the first character after the name. On
// failure, nothing is consumed and Name stays empty.
bool TXMLReader::ReadName(std::string& Name) {
  Name.clear();
  if (!IsNameStart(FCh)) return false;
  do {
    Name += static_cast<char>(FCh);
    Advance();
  } while (IsNameChar(FCh));
  return true;
}

TXMLNode* TXMLReader::ReadDocument() {
  FDepth = 0;
  // FCh is empty before the first read, so this loads the first character. A source that is
  // already at its end fails here with "Unexpected end of data".
  Advance();
  auto Document = std::make_unique<TXMLNode>();
  Document->Kind = nkDocument;
  Prolog(Document.get());
  // Exactly one root element is required. After it, only whitespace, comments and processing
  // instructions may follow.
  if (!Element(Document.get())) Error("Missing element");
  while (Misc(Document.get())) {
  }
  // While parsing, the unique_ptr frees the partial tree if any step throws; ownership passes to
  // the caller only after success.
  return Document.release();
}

void TXMLReader::Prolog(TXMLNode* Document) {
  // The declaration is optional and may only come first, before any Misc item has been consumed.
  XMLDeclaration(Document);
  while (Misc(Document)) {
  }
  // A document type declaration is rejected with an error.
  if (Match("<!DOCTYPE")) Error("DocTypeDecl parsing not yet implemented");
  while (Misc(Document)) {
  }
}

bool TXMLReader::XMLDeclaration(TXMLNode* Document) {
  if (!Match("<?xml")) return false;
  auto Node = std::make_unique<TXMLNode>();
  Node->Kind = nkXMLDeclaration;
  // The declaration's pseudo-attributes, such as version, are stored as attribute children of the
  // declaration node.
  do {
    SkipWhiteSpace();
  } while (Attribute(Node.get()));
  SkipWhiteSpace();
  if (!Match("?>")) Error(std::string("XML declaration not terminated with ") + DQ + "?>" + DQ);
  Document->AddChild(Node.release());
  return true;
}

bool TXMLReader::Misc(TXMLNode* Parent) {
  // Each call consumes at most one item: a whitespace run, a comment or a processing instruction.
  // It returns false when none is present, which ends the caller's loops.
  if (IsWhiteSpace(FCh) && !AtEnd()) {
    SkipWhiteSpace();
    return true;
  }
  return Comment() || ProcessingInstruction(Parent);
}

bool TXMLReader::Element(TXMLNode* Parent) {
  // Element returns false without consuming anything when '<' is followed by something other than
  // a name, such as "</", "<!" or "<?". This lets Content fall through to its end tag.
  if (FCh != '<') return false;
  std::string Name;
  {
    StateGuard State(this);
    Advance();
    if (!ReadName(Name)) {
      State.Restore();
      return false;
    }
  }
  // The depth check comes after the name is read, so the deepest allowed element is at FDepth 255.
  if (FDepth >= MaxElementDepth) Error("Elements nested too deeply");
  auto* Node = new TXMLNode();
  Node->Kind = nkElement;
  Node->Name = Name;
  // The node is linked to its parent before its content is parsed. On any exception, the catch
  // block unlinks and deletes it and restores FDepth, so the parent never keeps a half-built
  // child.
  Parent->AddChild(Node);
  ++FDepth;
  try {
    do {
      SkipWhiteSpace();
    } while (Attribute(Node));
    if (FCh == '/') {
      Advance();
      if (FCh != '>') Error("Tag not terminated properly");
      // Past the '>' without requiring more text, so that an empty root element may be the very
      // last bytes of the document.
      NextChar();
    } else if (FCh == '>') {
      // After '>', content must follow, so Advance is used here; text that ends right after a
      // non-empty start tag is an error.
      Advance();
      Content(Node);
      // Leading and trailing whitespace around the collected text is dropped, so "<a> 5 </a>" has
      // the value "5".
      Node->Value = TrimSet(Node->Value, WhiteSpaceSet);
      if (!EndTag(Node)) Error("No ending tag for " + Node->Name);
    } else {
      Error("Tag not terminated properly");
    }
  } catch (...) {
    --FDepth;
    Parent->RemoveChild(Node);
    delete Node;
    throw;
  }
  --FDepth;
  return true;
}

bool TXMLReader::Attribute(TXMLNode* Element) {
  std::string Name;
  if (!ReadName(Name)) return false;
  SkipWhiteSpace();
  // The character is saved before Advance, so the end-of-data check in Advance fires before the
  // missing-equals error.
  const unsigned char Eq = FCh;
  Advance();
  if (Eq != '=') Error("Equals sign missing in attribute");
  SkipWhiteSpace();
  std::string Value;
  // Either quote character is accepted, but the value must close with the same one it opened with.
  if (!AttributeValue(Value)) Error(std::string("Attribute ") + DQ + Name + DQ + " missing value");
  auto* Node = new TXMLNode();
  Node->Kind = nkAttribute;
  Node->Name = Name;
  Node->Value = Value;
  Element->AddChild(Node);
  return true;
}

bool TXMLReader::AttributeValue(std::string& Value) {
  Value.clear();
  const unsigned char Quote = FCh;
  if (Quote != '"' && Quote != '\'') return false;
  Advance();
  while (FCh != Quote) {
    if (FCh == '<') {
      Error(std::string("Invalid character ") + DQ + "<" + DQ + " in attribute value");
    } else if (FCh == '&') {
      // Reference consumes everything through the ';' and yields a single character.
      Value += Reference();
    } else {
      Value += static_cast<char>(FCh);
      Advance();
    }
  }
  // Steps past the closing quote.
  Advance();
  return true;
}

void TXMLReader::Content(TXMLNode* Element) {
  for (;;) {
    // The order matters because CDATA, processing instructions, comments, child elements and end
    // tags all start with '<'. When none of them match, as at "</", the loop ends and Element
    // expects the end tag.
    if (CDataSection(Element) || ProcessingInstruction(Element) || Comment() || this->Element(Element) ||
        CharacterData(Element))
      continue;
    if (FCh == '&') {
      Element->Value += Reference();
      continue;
    }
    break;
  }
}

bool TXMLReader::CharacterData(TXMLNode* Element) {
  std::string Text;
  // NextChar is used here, so text may run to the end of the source; FCh then becomes 0 and the
  // loop stops.
  while (FCh != '&' && FCh != '<' && FCh != 0) {
    Text += static_cast<char>(FCh);
    NextChar();
  }
  if (Text.empty()) return false;
  // The check runs on the whole collected run, so "]]>" is caught even when it is split across
  // lines.
  if (Text.find("]]>") != std::string::npos)
    Error(std::string("Character data cannot contain ") + DQ + "]]>" + DQ);
  Element->Value += Text;
  return true;
}

bool TXMLReader::CDataSection(TXMLNode* Element) {
  if (!Match("<![CDATA[")) return false;
  std::string Text;
  // Advance throws if the section has no closing "]]>" before the end of data.
  do {
    Text += static_cast<char>(FCh);
    Advance();
  } while (!EndsWith(Text, "]]>"));
  // The three bytes of "]]>" are stripped, so "<![CDATA[x<y]]>" adds "x<y" to the element's value.
  Text.resize(Text.size() - 3);
  Element->Value += Text;
  return true;
}

bool TXMLReader::Comment() {
  if (!Match("<!--")) return false;
  std::string Text;
  // Comment text is collected only to find its end; it is discarded and adds no node.
  while (!SourceEnded()) {
    Text += static_cast<char>(FCh);
    NextChar();
    if (EndsWith(Text, "-->")) break;
  }
  // A comment ending in "--->" is rejected.
  if (EndsWith(Text, "--->")) Error(std::string("Comments cannot end in ") + DQ + "--->" + DQ);
  return true;
}

bool TXMLReader::ProcessingInstruction(TXMLNode* Parent) {
  if (!Match("<?")) return false;
  std::string Name;
  if (!ReadName(Name)) Error("Processing instruction does not contain valid name");
  // Prolog reads "<?xml" as the declaration first, so this rule rejects a second declaration or
  // one placed later in the document.
  if (Name == "xml")
    Error(std::string("Processing instruction cannot have the reserved name ") + DQ + "xml" + DQ);
  auto Node = std::make_unique<TXMLNode>();
  Node->Kind = nkProcessingInstruction;
  Node->Name = Name;
  SkipWhiteSpace();
  std::string Text;
  while (!SourceEnded()) {
    Text += static_cast<char>(FCh);
    NextChar();
    if (EndsWith(Text, "?>")) break;
  }
  if (!EndsWith(Text, "?>")) Error("Unterminated processing instruction");
  // "?>" is stripped, so "<?pi  data?>" gives the name "pi" and the value "data", because the
  // whitespace after the name was skipped.
  Text.resize(Text.size() - 2);
  Node->Value = Text;
  Parent->AddChild(Node.release());
  return true;
}

bool TXMLReader::EndTag(TXMLNode* Element) {
  // Match has already consumed "</" even when the name that follows is missing, and false is
  // returned in that case.
  if (!Match("</")) return false;
  std::string Name;
  if (!ReadName(Name)) return false;
  // Start and end tag names must match exactly, case included.
  if (Name != Element->Name)
    Error(std::string("End tag name ") + DQ + Name + DQ + " does not match start tag name " + DQ +
          Element->Name + DQ);
  SkipWhiteSpace();
  if (FCh != '>') Error(std::string("End tag missing ") + DQ + ">" + DQ);
  NextChar();
  return true;
}

char TXMLReader::Reference() {
  if (FCh != '&') Error(std::string("All references must begin with ") + DQ + "&" + DQ);
  Advance();
  std::string Text;
  // Advance throws if no ';' appears before the end of data.
  while (FCh != ';') {
    Text += static_cast<char>(FCh);
    Advance();
  }
  char Result;
  // Any text starting with '#' is numeric. Hexadecimal digits are passed to TryStrToInt with a
  // leading '$': "&#x41;" gives Text "#x41" and Number "$41", while "&#65;" gives "65".
  if (Text.compare(0, 2, "#x") == 0 || Text.compare(0, 1, "#") == 0) {
    const bool Hex = Text.compare(0, 2, "#x") == 0;
    const std::string Number = Hex ? "$" + Text.substr(2) : Text.substr(1);
    int32_t V;
    if (!TryStrToInt(Number, V)) Error("Invalid integer in reference &" + Text + ";");
    // Only the low byte is kept, so a code point of 0x141 yields 0x41.
    Result = static_cast<char>(static_cast<unsigned char>(V & 0xFF));
  } else if (Text == "amp") {
    Result = '&';
  } else if (Text == "lt") {
    Result = '<';
  } else if (Text == "gt") {
    Result = '>';
  } else if (Text == "quot") {
    Result = '"';
  } else if (Text == "apos") {
    Result = '\'';
  } else {
    Error("Unrecognized reference");
  }
  // Steps past the ';'.
  Advance();
  return Result;
}

// ---- String routines ------------------------------------------------------------------------------

std::string LeftStr(const std::string& S, int N) {
  // A negative N gives the empty string; an N longer than S gives all of S through substr.
  if (N <= 0) return std::string();
  return S.substr(0, static_cast<size_t>(N));
}

std::string RightStr(const std::string& S, int N) {
  // The length check comes before the N <= 0 check. Both cases are harmless because a negative N
  // never exceeds the size.
  if (N > static_cast<int>(S.size())) return S;
  if (N <= 0) return std::string();
  return S.substr(S.size() - static_cast<size_t>(N));
}

// Characters from Set are removed at both ends, so "  ab \n" with WhiteSpaceSet gives "ab". A
// string made only of those characters gives the empty string.
std::string TrimSet(const std::string& S, const std::string& Set) {
  const size_t First = S.find_first_not_of(Set);
  if (First == std::string::npos) return std::string();
  const size_t Last = S.find_last_not_of(Set);
  return S.substr(First, Last - First + 1);
}
