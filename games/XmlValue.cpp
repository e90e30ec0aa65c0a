/*
 * Reads values from a parsed XML tree, where a leaf's text sits either in a "Value" child, which
 * is read first, or in the leaf itself. XmlChild throws, naming the parent, when the parent is
 * null or has no such child; XmlLeaf and XmlLeafInt chain it with the readers.
 */
#include "games/XmlValue.h"

#include "controls/xmlreader.h"
#include "platform/core/sysutils.h"

std::string XmlValue(const TXMLNode* Node) {
  if (const TXMLNode* V = Node->FindChild("Value")) return V->Value;
  return Node->Value;
}

int XmlIntValue(const TXMLNode* Node) {
  const TXMLNode* V = Node->FindChild("Value");
  if (!V) return Node->IntValue();
  // The conversion error names the leaf, not its "Value" child.
  int32_t N;
  // Blanks around the number are trimmed first, so " 12 " reads as 12.
  if (!TryStrToInt(Trim(V->Value), N))
    throw Exception("Node \"" + Node->Name + "\" does not contain a valid integer");
  return N;
}

const TXMLNode* XmlChild(const TXMLNode* Parent, const std::string& Name) {
  const TXMLNode* C = Parent ? Parent->FindChild(Name) : nullptr;
  if (!C)
    throw Exception("Node \"" + (Parent ? Parent->Name : std::string()) + "\" has no child \"" + Name + "\"");
  return C;
}

std::string XmlLeaf(const TXMLNode* Parent, const std::string& Name) {
  return XmlValue(XmlChild(Parent, Name));
}

int XmlLeafInt(const TXMLNode* Parent, const std::string& Name) {
  return XmlIntValue(XmlChild(Parent, Name));
}
