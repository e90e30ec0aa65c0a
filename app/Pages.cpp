#include "app/Pages.h"

#include "app/MainForm.h"
#include "app/SelectForm.h"
#include "app/StuddingForm.h"

void RegisterApplicationPages() {
  RegisterMenuPages();
  RegisterExercisePages();
  // The course screens with the certificate, the statistics and the options.
  RegisterCoursePages();
}
