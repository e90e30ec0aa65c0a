/*
 * Builds the page a viewer shows for a document it cannot show, and registers that page, with the
 * help and course folders, as the rules for every HTML viewer of the program. The page has a
 * translated heading naming the document, a translated reason picked by fault, and then a back
 * link or one more translated line.
 */
#include "app/ViewerDocuments.h"

#include "platform/core/fileutils.h"
#include "platform/core/sysutils.h"
#include "services/translations.h"

namespace {

// Any fault without its own case gets ERR706.
const char* ReasonId(TDocumentFault Fault) {
  switch (Fault) {
    case TDocumentFault::Missing:
      return "ERR701";
    case TDocumentFault::NotRegular:
      return "ERR702";
    case TDocumentFault::Outside:
      return "ERR703";
    case TDocumentFault::WebAddress:
      return "ERR704";
    case TDocumentFault::TooBig:
      return "ERR705";
    case TDocumentFault::Damaged:
      return "ERR707";
    default:
      return "ERR706";
  }
}

}  // namespace

std::string ProgramDocumentErrorPage(const std::string& Name, TDocumentFault Fault, const std::string& Back) {
  const std::string Root = ProgramPath("");
  // The installation prefix is cut only when Name starts with it: with Root "C:/App/" the name
  // "C:/App/help/a.htm" shows as "help/a.htm", and any other name shows whole.
  const std::string Shown = Name.compare(0, Root.size(), Root) == 0 ? Name.substr(Root.size()) : Name;
  std::string Page = "<p><b>" + HtmlEscape(TranslateFmt("ERR700", {Shown})) + "</b></p><p>" +
                     HtmlEscape(Translate(ReasonId(Fault))) + "</p>";
  // With no Back page, a web-address fault gets no further line.
  if (!Back.empty())
    Page += "<p><a href=\"" + HtmlEscape(Back) + "\">" + HtmlEscape(Translate("ERR708")) + "</a></p>";
  else if (Fault != TDocumentFault::WebAddress)
    Page += "<p>" + HtmlEscape(Translate("ERR709")) + "</p>";
  return Page;
}

void UseProgramDocumentRules() {
  // Help pages and the course pages (with their lessons' descriptions); nothing else of the
  // computer is a document of the program's.
  SetDocumentFolders({ProgramPath("help"), ProgramPath("courses")});
  SetDocumentErrorPage(ProgramDocumentErrorPage);
}
