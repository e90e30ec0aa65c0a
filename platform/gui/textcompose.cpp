#include "platform/gui/textcompose.h"

#include <QChar>

bool PolishTextCanHold(char32_t Cp) {
  if (Cp == '\t' || Cp == '\n' || Cp == '\f' || Cp == '\r') return true;
  if (Cp > 0x10FFFF || QChar::isNonCharacter(Cp)) return false;
  switch (QChar::category(Cp)) {
    case QChar::Other_Control:
    case QChar::Other_Surrogate:
    case QChar::Other_PrivateUse:
    case QChar::Other_NotAssigned:
      return false;
    default:
      return true;
  }
}
