#include "tutor/WeakKeys.h"

#include <algorithm>

#include "dbengine/sql/vxdb_query.h"
#include "platform/core/sysutils.h"
#include "tutor/DataModule.h"

namespace {

constexpr int kEnter = 13, kBlank = 32;
constexpr std::size_t kTopCount = 4;

}  // namespace

TWeakKeys FindWeakKeys(TDM* Dm, int Student) {
  TWeakKeys Keys;
  if (!Dm || !Dm->DB || !Dm->DB->Connected() || Student < 0) return Keys;
  TVXDBQuery Q(nullptr);
  Q.SetSessionName(Dm->VXSession->SessionName());
  Q.SetDatabaseName("db");
  Q.SQL()->SetText(Format("select max(id_practice) x from netstat where id_student = %d", {Student}));
  Q.Open();
  // A student without rows gets one row holding NULL.
  const int Last = !Q.Eof() && !Q.FieldByName("x")->IsNull() ? Q.FieldByName("x")->AsInteger() : -1;
  Q.Close();
  if (Last == -1) return Keys;
  Q.SQL()->SetText(
      Format("select key, cpm, acc from netstat where id_student = %d and id_practice = %d "
             "and key not in (13,32) order by acc, cpm",
             {Student, Last}));
  Q.Open();
  for (; !Q.Eof(); Q.Next()) {
    // A key is the character of the code's low byte (a code written by other means than the
    // statistics may lie outside 1..255). Enter and the blank are never practised on their own,
    // and no key has the code 0.
    const auto Key = static_cast<unsigned char>(Q.FieldByName("key")->AsInteger() & 0xFF);
    if (Key == 0 || Key == kEnter || Key == kBlank) continue;
    Keys.All += static_cast<char>(Key);
    if (Keys.Top.size() < kTopCount) Keys.Top += static_cast<char>(Key);
  }
  Q.Close();
  return Keys;
}

std::string KeysToText(const std::string& Keys) {
  std::string Text;
  for (char C : Keys) {
    if (C == kEnter)
      Text += "En";
    else if (C == kBlank)
      Text += "Sp";
    else
      Text += C;
    Text += ' ';
  }
  return Text;
}

std::string WithoutBlanks(std::string Keys) {
  std::erase(Keys, ' ');
  return Keys;
}
