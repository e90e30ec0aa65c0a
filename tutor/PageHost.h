// What the host window offers the pages and the games: page switching and the return page, the
// display, sprite engine and sound of the one window, the activity report and the current
// student, and everything a page asks of the world around it: message boxes and questions, the
// help window, the print dialog, a sound, starting a course step's game and the news that a
// course step is done. The host window (the application) implements it and installs itself;
// code below the application reaches the host only through PageHost(), so no layer includes the
// pages. Tests install a host of their own.
#pragma once

#include <functional>
#include <string>

#include "services/MsgDialog.h"

class TForm;
class TDXDraw;
class TDXSound;
class TDXSpriteEngine;
class TDXWaveList;
class TPrintDialog;

// Every page the host can show.
enum class TPageId {
  Main,
  Select,
  GameSelect,
  BomberTopTen,
  GalleryTopTen,
  StdLesson,
  Options,
  Help,
  Stat,
  Results,
  Scenario,
  Studding,
  LessonHtml,
  Certificate,
};

// The games a course step can start.
enum class TGameKind { Bomber, Gallery };

// The page that runs a course (the course screen). The host tells it when a step that it started
// has been done.
class TCourseRunner {
 public:
  // Records the step just done and moves the student's position on, when that step is the
  // stored position.
  virtual void NextExercise() = 0;

 protected:
  ~TCourseRunner() = default;
};

class TPageHost {
 public:
  virtual ~TPageHost() = default;

  // Makes the page visible, creating it on first use; the previous page is hidden, not freed.
  virtual void ShowPage(TPageId Page) = 0;
  // The page's only instance, or nullptr when it does not exist (yet, or any more).
  virtual TForm* FindPage(TPageId Page) const = 0;
  // Remembers the page to go back to after a shared page (a lesson, a game's top ten) is done.
  virtual void SetReturnPage(TForm* Page) = 0;
  // Shows the remembered page; nothing when none is remembered or it has been freed since.
  virtual void ShowReturnPage() = 0;
  virtual TForm* ReturnPage() const = 0;

  // The host window itself (the parent of game scenes).
  virtual TForm* HostForm() = 0;
  virtual TDXDraw* Display() = 0;
  virtual TDXSpriteEngine* SpriteEngine() = 0;
  virtual TDXSound* Sound() = 0;
  virtual TDXWaveList* WaveList() = 0;

  // The activity report of this copy's session row (Info1 names what the student does now).
  virtual void Ping(const std::string& Info1, const std::string& Info2 = "",
                    const std::string& Info3 = "") = 0;
  // The logged-on student and group; -1 while nobody is logged on.
  virtual int CurrentStudent() const = 0;
  virtual int CurrentGroup() const = 0;

  // Full-screen switching for the options screen.
  virtual bool InFullScreen() const = 0;
  virtual void EnterFullScreenIfNot() = 0;
  virtual void LeaveFullScreenIfSet() = 0;

  // A message box with one OK button (Type: information, warning, error); returns when the user
  // has closed it.
  virtual void Message(const std::string& Text, TMsgDlgType Type) = 0;
  // A warning with OK and Cancel: true on OK.
  virtual bool Question(const std::string& Text) = 0;
  // The help window with a document below the program folder ("help/help_course.htm").
  virtual void ShowHelp(const std::string& Document) = 0;
  // Runs the print dialog; true when the user confirmed it (its range and pages are read after).
  virtual bool ExecutePrintDialog(TPrintDialog& Dialog) = 0;
  // Plays item Index of a wave list once, without waiting; nothing when the list has no sound.
  virtual void PlayWave(TDXWaveList* Waves, int Index) = 0;
  // Starts the game of a course step with its letters and level (counted from 1); false when no
  // game started (the learner has been told why).
  virtual bool StartGameStep(TGameKind Game, const std::string& Allowed, const std::string& Preferred,
                             int Level) = 0;
  // The course step started last is done (a lesson's results, an HTML page, a game, the
  // certificate): the course screen records it, when that screen exists.
  virtual void StepDone();
};

// How a page is made (with no owner; the host sizes and shows it). Every page registers its
// factory before the host first shows it; a page without one is not shown.
using TPageFactory = std::function<TForm*()>;
void RegisterPageFactory(TPageId Page, TPageFactory Factory);
// The registered factory, or nullptr.
const TPageFactory* FindPageFactory(TPageId Page);
// The page's class name, for messages ("TMainForm", ...).
const char* PageClassName(TPageId Page);

// The installed host; nullptr before the host window exists and after it is gone.
TPageHost* PageHost();
void SetPageHost(TPageHost* Host);

// A message box through the installed host; with no host (a page outside the window) the text
// goes to the error stream.
void HostMessage(const std::string& Text, TMsgDlgType Type = mtInformation);

// The logged-on student through the installed host; with no host (a page outside the window),
// the data module's current student; -1 without either.
int HostStudent();
