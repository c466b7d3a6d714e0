#pragma once
// Connects the port library's messages (lpt_meldung.h) to modal warning
// boxes with the library's caption ("F E H L E R") and one OK button. The box
// blocks until the operator has read it. Messages come from the window's
// thread only: the worker reports nothing but its fertig flag. After a
// terminating signal they go to standard error: nothing holds the window
// open once it was asked to end.

void fensterMeldungenAnbinden();
// Back to the library's default, standard error.
void fensterMeldungenLoesen();
