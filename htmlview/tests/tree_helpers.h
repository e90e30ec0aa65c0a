// Finding tables in a built document: a table stands in the flow inside its block.
#pragma once

#include "htmlview/htmltable.h"

// The table of a table block (or a bare table); nullptr for anything else.
inline ThtmlTable* TableAt(TSectionBase* S) {
  if (auto* B = dynamic_cast<TTableBlock*>(S)) return B->Table;
  return dynamic_cast<ThtmlTable*>(S);
}

// The first table of a cell, looking into blocks (<center>, <div>).
inline ThtmlTable* FirstTable(TCellBasic& Cell) {
  for (int I = 0; I < Cell.Count(); ++I) {
    if (ThtmlTable* T = TableAt(Cell[I])) return T;
    if (auto* B = dynamic_cast<TBlock*>(Cell[I]))
      if (ThtmlTable* T = FirstTable(B->Content)) return T;
  }
  return nullptr;
}
