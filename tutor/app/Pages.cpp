#include "tutor/app/Pages.h"

#include "tutor/app/MainForm.h"
#include "tutor/app/SelectForm.h"
#include "tutor/app/StuddingForm.h"

void RegisterApplicationPages() {
  RegisterMenuPages();
  RegisterExercisePages();
  // The course screens with the certificate, the statistics and the options.
  RegisterCoursePages();
}
