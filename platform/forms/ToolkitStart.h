#pragma once
// Starting the window toolkit. Private to platform/forms.
class QApplication;

// Creates the QApplication for `argc` and `argv` (Qt keeps both for the life of the process).
// Qt ends the process with an abort when it can reach no display; instead the program then
// writes one line, its name (argv[0]'s last part), ": cannot open a display: " and the reason,
// on standard error and ends with exit code 1: there is no screen for an error box. What Qt
// and libwayland report while it starts is held back until the start has succeeded, so that
// line stands alone.
QApplication* StartToolkit(int& argc, char** argv);
