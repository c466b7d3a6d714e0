// Stands in for the program at start: scans its own command line for the
// "/TIME" switch, stamps its own folder, and exits with the number of runs.
// The tests copy it into a folder of their own and start it from elsewhere.

#include "zeko_tools.h"

int main(int argc, char** argv) { return zekoZeitstempelArgumente(argc, argv); }
