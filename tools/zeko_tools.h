#pragma once
// zeko_tools: project file stamping. Gives the project's files in the
// program's own folder one uniform date and time, the release stamp of this
// version. No Qt, no port driver: it runs before either is touched.

#include <ctime>
#include <optional>
#include <string_view>

// A calendar time, taken as UTC. Wochentag is carried along for
// completeness; the conversion ignores it.
struct TKalenderZeit {
  int Jahr;
  int Monat;      // 1..12
  int Wochentag;  // 0 = Sunday
  int Tag;        // 1..31, valid for the month
  int Stunde;     // 0..23
  int Minute;     // 0..59
  int Sekunde;    // 0..59
  int Millisekunden;  // 0..999
};

// The release stamp of this version: Saturday, 10 October 2009, 08:10:00 UTC.
inline constexpr TKalenderZeit kZekoFreigabe{2009, 10, 6, 10, 8, 10, 0, 0};

// The stamp as a point in time, or nothing when the record is no calendar
// time (month 13, 31 April, 24:00, a year before 1601 or after 30827, ...).
std::optional<timespec> zekoZeitpunkt(const TKalenderZeit& zeit);

// Sets access and modification time of every project file in the folder of
// the running program (taken from /proc/self/exe, so the working directory
// plays no part) to the stamp. Project files are the folder's regular files
// matching *.cpp, *.h, *.dfm, *.res, *.bpr, *.dat, *.fpc, *.obj, *.exe,
// *.txt, visited pattern by pattern in that order; case is ignored.
//
// Skipped without a word: hidden files (leading dot), directories, symbolic
// links (never followed), anything not a regular file, read-only files (no
// write permission bit for anyone, even when root runs the program), files
// this user may not open for reading and writing, files another process holds a lock on
// (flock or fcntl, shared or exclusive) or a lease on, and the running
// program itself (the kernel refuses to open it for writing). Linux keeps a
// birth time but offers no way to set it, so creation times stay as they
// are. A stamp that is no valid calendar time changes nothing.
void SetDateiZeit(TKalenderZeit stempel);

// Whether a command-line argument is the switch "/TIME" (ASCII letters in
// any case, nothing around it).
bool zekoIstZeitSchalter(std::string_view argument);

// The start-up scan of the command line: runs SetDateiZeit(kZekoFreigabe)
// once for every argument, from argv[0] (the program path) to the last, that
// is the switch. Returns how many runs that were. Null entries are passed
// over; argc < 1 or argv == nullptr means no arguments.
int zekoZeitstempelArgumente(int argc, const char* const* argv);
