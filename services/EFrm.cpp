/*
 * Builds the error window in code and connects a logger to the application's exception handling.
 * The constructor lays out two pages. The 'User' page has the instructions, a memo for the user's
 * notes and an OK button that closes with mrOk. The 'Error' page has labels that the handler fills
 * for each exception, and FormShow resets the window each time it appears. InstallErrorLog sets
 * three callbacks: the first shows a fresh window for each report and copies the typed notes back,
 * the second ends the application, and the third forwards each exception to the logger under its
 * original type.
 */
#include "services/EFrm.h"

#include <exception>
#include <memory>

// Starts null; the windows that InstallErrorLog shows are created per report and do not use this
// pointer.
TErrorForm* ErrorForm = nullptr;

namespace {
// The label is created with Form as owner but placed on Parent, so the page decides where it
// appears. It is returned so the caller can keep it in a field.
TLabel* AddLabel(TErrorForm* Form, TWinControl* Parent, const std::string& Caption, int Left, int Top) {
  auto* L = new TLabel(Form);
  L->SetParent(Parent);
  L->SetCaption(Caption);
  L->SetLeft(Left);
  L->SetTop(Top);
  return L;
}
}  // namespace

TErrorForm::TErrorForm(TComponent* AOwner) : TForm(AOwner) {
  SetName("ErrorForm");
  SetCaption("Internal Application Error");
  SetBorderStyle(bsDialog);
  SetPosition(poScreenCenter);
  SetClientWidth(420);
  SetClientHeight(290);

  PageControl = new TPageControl(this);
  PageControl->SetName("PageControl");
  PageControl->SetParent(this);
  PageControl->SetBounds(8, 8, 404, 274);

  UserSheet = new TTabSheet(this);
  UserSheet->SetName("UserSheet");
  UserSheet->SetCaption("User");
  UserSheet->SetPageControl(PageControl);
  ErrorSheet = new TTabSheet(this);
  ErrorSheet->SetName("ErrorSheet");
  ErrorSheet->SetCaption("Error");
  ErrorSheet->SetPageControl(PageControl);

  AddLabel(this, UserSheet, "An Internal Application Error has occurred.", 8, 8);
  AddLabel(this, UserSheet, "In order to assist us in finding the cause of the error, please enter", 8, 32);
  AddLabel(this, UserSheet, "in the space below what you were doing at the time the error", 8, 48);
  AddLabel(this, UserSheet, "occurred.", 8, 64);
  UserMemo = new TMemo(this);
  UserMemo->SetName("UserMemo");
  UserMemo->SetParent(UserSheet);
  UserMemo->SetBounds(8, 86, 380, 110);
  UserMemo->SetScrollBars(ssVertical);
  OKBtn = new TButton(this);
  OKBtn->SetName("OKBtn");
  OKBtn->SetParent(UserSheet);
  OKBtn->SetCaption("&OK");
  OKBtn->SetDefault(true);
  OKBtn->SetModalResult(mrOk);
  OKBtn->SetBounds(156, 204, 80, 25);

  AddLabel(this, ErrorSheet, "Error Class:", 8, 8);
  // Starts empty; the handler sets the caption for each report.
  ErrClassLabel = AddLabel(this, ErrorSheet, "", 16, 26);
  ErrClassLabel->SetName("ErrClassLabel");
  AddLabel(this, ErrorSheet, "Error Message:", 8, 52);
  ErrMsgLabel = AddLabel(this, ErrorSheet, "", 16, 70);
  ErrMsgLabel->SetName("ErrMsgLabel");
  // AutoSize off keeps the 372x96 box, so a long message wraps inside it instead of widening the
  // label.
  ErrMsgLabel->SetAutoSize(false);
  ErrMsgLabel->SetWordWrap(true);
  ErrMsgLabel->SetBounds(16, 70, 372, 96);
  LogFileTitle = AddLabel(this, ErrorSheet, "Log File:", 8, 176);
  LogFileTitle->SetName("LogFileTitle");
  LogFileLabel = AddLabel(this, ErrorSheet, "", 16, 194);
  LogFileLabel->SetName("LogFileLabel");
  LogFileLabel->SetAutoSize(false);
  LogFileLabel->SetWordWrap(true);
  // A path containing '&' is shown as written rather than as an accelerator underline.
  LogFileLabel->SetShowAccelChar(false);
  LogFileLabel->SetBounds(16, 194, 372, 44);
  // Both stay hidden unless the handler finds the log goes elsewhere.
  LogFileTitle->SetVisible(false);
  LogFileLabel->SetVisible(false);

  PageControl->SetActivePage(UserSheet);
  // Routing OnShow to FormShow makes every ShowModal start on the User page with an empty memo.
  OnShow = [this](TObject* Sender) { FormShow(Sender); };
}

void TErrorForm::FormShow(TObject*) {
  PageControl->SetActivePage(UserSheet);
  UserMemo->Clear();
  SetActiveControl(UserMemo);
}

void InstallErrorLog(TfmELogger* Logger) {
  // With no logger or no application nothing is installed, and the logger keeps whatever callbacks
  // it had.
  if (!Logger || !Application) return;
  Logger->ShowErrorWindow = [Logger](const std::string& ClassText, const std::string& Message,
                                     const std::string& LogFile, TStrings* Notes) {
    // A window that cannot be shown must not cost the report: it is then written without notes.
    try {
      // A null owner plus unique_ptr frees the window when the lambda leaves, including when
      // ShowModal throws.
      std::unique_ptr<TErrorForm> Form(new TErrorForm(nullptr));
      Form->ErrClassLabel->SetCaption(ClassText);
      Form->ErrMsgLabel->SetCaption(Message);
      // Say where the report goes when the program's folder cannot take it.
      const bool Elsewhere = !LogFile.empty() && LogFile != Logger->LogPath();
      Form->LogFileLabel->SetCaption(LogFile);
      Form->LogFileTitle->SetVisible(Elsewhere);
      Form->LogFileLabel->SetVisible(Elsewhere);
      Form->ShowModal();
      // Runs only after the modal loop returns, so Notes gets the memo's final text.
      Notes->Assign(Form->UserMemo->Lines());
    } catch (const std::exception&) {
      Notes->Clear();
    }
  };
  Logger->OnTerminate = [] {
    if (Application) Application->Terminate();
  };
  // Replaces any previous OnException handler of the application.
  Application->OnException = [Logger](TObject* Sender, Exception* E) {
    // The handler runs inside the application's catch block: the exception in flight is the
    // original one, so an exception of another kind is reported under its own class name.
    if (std::exception_ptr Current = std::current_exception()) {
      try {
        // Rethrowing recovers the exception's real type, so the matching catch below picks the
        // report.
        std::rethrow_exception(Current);
      } catch (const std::exception& Original) {
        Logger->HandleException(Sender, Original);
        return;
      } catch (...) {
        // Of no C++ exception class: reported as the Exception the application made of it.
        if (E) Logger->HandleException(Sender, *E);
        return;
      }
    }
    // Reached when no exception is in flight; with a null E nothing is reported.
    if (E) Logger->HandleException(Sender, *E);
  };
}
