// What the program's HTML viewers may show: the installation's help and course pages, and a page
// in the program's language for one that cannot be shown.
#pragma once

#include <string>

#include "htmlview/docfiles.h"

// Gives every viewer of the program its document folders and its error page.
void UseProgramDocumentRules();
// The program's page for Name that cannot be shown (a path, shown relative to the installation
// when it lies there), saying why. Back: the page to go back to, offered as a link; empty when
// there is none.
std::string ProgramDocumentErrorPage(const std::string& Name, TDocumentFault Fault, const std::string& Back);
