// The file dialogs' stand-in for runs under automation: when the environment names a file of
// answers (TOVREL_TEST_DIALOG_ANSWERS, set only by test harnesses), every open or save dialog
// is answered from it instead of being shown. The file holds one answer a line, used in order:
// a path, or an empty line for a cancel. It is read again at each request, so a test may add
// answers while the program runs; a request with no answer left is a cancel.
#pragma once

namespace tovrel::app {

// Installs the stand-in when the program runs under automation and the variable is set.
void use_dialog_answers_from_environment(bool automation);

}  // namespace tovrel::app
