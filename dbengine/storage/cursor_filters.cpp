// Filter objects of a cursor and the registration point of the expression compiler.
#include "dbengine/storage/cursor_filters.h"

#include <atomic>

#include "dbengine/storage/data_cursor.h"
#include "dbengine/storage/index_page.h"
#include "dbengine/storage/records_bitmap.h"

namespace {
std::atomic<TCursorExpressionCompiler*> GCompiler{nullptr};
}

void SetCursorExpressionCompiler(TCursorExpressionCompiler* Compiler) {
  GCompiler.store(Compiler);
}

TCursorExpressionCompiler* CursorExpressionCompiler() {
  return GCompiler.load();
}

// A set callback makes a callback filter and any condition passed alongside is dropped; callback
// filters report Optimization 0.
TFilter::TFilter(TDataCursor* C, TFilterCallback CB, void* Data, bool Opt, bool Last,
                 std::unique_ptr<TCursorCondition> Cond)
    : Cursor(C), EvaluateLast(Last), Optimise(Opt) {
  if (CB) {
    IsCallback = true;
    Callback = std::move(CB);
    CallbackData = Data;
    Optimization = 0;
  } else {
    Condition = std::move(Cond);
    Optimization = Condition ? Condition->Optimization() : 0;
  }
  Bitmap = GetRecordsBitmap();
}

TFilter::~TFilter() {
  PutRecordsBitmap(Bitmap);
}

void TFilter::SetExpression(std::unique_ptr<TCursorCondition> NewCondition) {
  Condition = std::move(NewCondition);
  Optimization = Condition ? Condition->Optimization() : 0;
}

// An inactive filter leaves the bitmap as it is and never asks for a restart.
void TFilter::Evaluate(bool& Restart) {
  Restart = false;
  if (!Active) return;
  if (IsCallback) {
    bool Aborted = false;
    Cursor->FilterBitmap(
        *Bitmap,
        [this](const uint8_t* Record, uint32_t RecordNo) { return Callback(CallbackData, Record, RecordNo); },
        Aborted, 10);
    // The callback scan reports an abort through Aborted, which the caller sees as a request to
    // run again.
    Restart = Aborted;
    return;
  }
  if (!Condition) return;
  try {
    // Evaluate returns false when a concurrent change aborted it, so the filter asks to be run
    // again.
    Restart = !Condition->Evaluate(*Cursor, *Bitmap, Optimise);
  } catch (const EIndexChanged&) {
    // An index change during evaluation is handled the same way: the caller restarts.
    Restart = true;
  }
}

void TFilter::TestRecord(uint32_t RecordNumber, const uint8_t* RecordBuffer) {
  const int32_t N = static_cast<int32_t>(RecordNumber);
  // Record numbers start at 1; zero, or a value past the int32 range that turns negative, is
  // ignored.
  if (N < 1) return;
  // Record 12 with RecordCount 10 grows the bitmap to 12 records before its bit is set.
  if (N > Bitmap->RecordCount) Bitmap->SetRecordCount(N);
  Bitmap->SetBit(N);
  bool Pass = true;
  if (IsCallback)
    Pass = Callback(CallbackData, RecordBuffer, RecordNumber);
  else if (Condition)
    Pass = Condition->TestRecord(*Cursor, RecordBuffer);
  // The bit is set first and cleared only on failure, so a filter with neither callback nor
  // condition passes every record.
  if (!Pass) Bitmap->ClearBit(N);
}

void TFilter::ExcludeRecord(uint32_t RecordNumber) {
  const int32_t N = static_cast<int32_t>(RecordNumber);
  // Unlike TestRecord, a record beyond the bitmap is ignored rather than grown into.
  if (N >= 1 && N <= Bitmap->RecordCount) Bitmap->ClearBit(N);
}
