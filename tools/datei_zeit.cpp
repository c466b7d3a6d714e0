// SetDateiZeit: the project files in the program's folder get the stamp.
//
// Everything below the folder is reached relative to one directory
// descriptor and opened with O_NOFOLLOW, so neither a symbolic link nor a
// name swapped in between listing and opening can redirect the write to a
// file elsewhere. The times are set on the open descriptor.

#include <dirent.h>
#include <fcntl.h>
#include <fnmatch.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <filesystem>
#include <optional>
#include <string>

#include "zeko_tools.h"

// Years 1601 to 30827 are accepted: the range such calendar records are
// defined for.
std::optional<timespec> zekoZeitpunkt(const TKalenderZeit& z) {
  using namespace std::chrono;
  if (z.Jahr < 1601 || z.Jahr > 30827 || z.Monat < 1 || z.Monat > 12 || z.Tag < 1 || z.Tag > 31 ||
      z.Stunde < 0 || z.Stunde > 23 || z.Minute < 0 || z.Minute > 59 || z.Sekunde < 0 ||
      z.Sekunde > 59 || z.Millisekunden < 0 || z.Millisekunden > 999)
    return std::nullopt;
  const year_month_day datum{year{z.Jahr}, month{static_cast<unsigned>(z.Monat)},
                             day{static_cast<unsigned>(z.Tag)}};
  if (!datum.ok()) return std::nullopt;  // 31 April, 29 February 2009, ...
  const sys_seconds s = sys_days{datum} + hours{z.Stunde} + minutes{z.Minute} + seconds{z.Sekunde};
  timespec t{};
  t.tv_sec = static_cast<time_t>(s.time_since_epoch().count());
  t.tv_nsec = static_cast<long>(z.Millisekunden) * 1'000'000L;
  return t;
}

namespace {

// Visited in this order, one pass over the folder each.
constexpr std::array<const char*, 10> kMuster{"*.cpp", "*.h",   "*.dfm", "*.res", "*.bpr",
                                              "*.dat", "*.fpc", "*.obj", "*.exe", "*.txt"};

// Stands in for "opened with no sharing": an exclusive flock and an
// exclusive open-file-description lock over the whole file. Either fails when
// another process holds a lock of that kind (or a classic fcntl record lock),
// shared or exclusive. Both go away when the descriptor is closed.
bool alleinGeoeffnet(int fd) {
  if (flock(fd, LOCK_EX | LOCK_NB) != 0) return false;
  struct flock sperre {};
  sperre.l_type = F_WRLCK;
  sperre.l_whence = SEEK_SET;
  sperre.l_start = 0;
  sperre.l_len = 0;  // to the end, however far the file grows
  return fcntl(fd, F_OFD_SETLK, &sperre) == 0;
}

// A file with no write bit for anyone is read-only, whoever runs the
// program: root's open for writing would succeed on it.
bool schreibbar(const struct stat& st) { return (st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) != 0; }

void dateiStempeln(int ordner, const char* name, const timespec& zeit) {
  struct stat st {};
  if (fstatat(ordner, name, &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode) || !schreibbar(st)) return;
  // Only if it exists (no O_CREAT). O_NONBLOCK: a file another process holds
  // a lease on fails at once instead of stalling start-up until the lease is
  // broken. The running program fails here with ETXTBSY.
  const int fd = openat(ordner, name, O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return;
  if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && schreibbar(st) && alleinGeoeffnet(fd)) {
    const timespec zeiten[2]{zeit, zeit};  // last access, last modification
    futimens(fd, zeiten);
  }
  close(fd);
}

void musterStempeln(int ordner, const char* muster, const timespec& zeit) {
  const int liste = openat(ordner, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (liste < 0) return;
  DIR* d = fdopendir(liste);
  if (d == nullptr) {
    close(liste);
    return;
  }
  while (const dirent* e = readdir(d)) {
    if (e->d_name[0] == '.') continue;  // hidden, and "." and ".."
    if (fnmatch(muster, e->d_name, FNM_CASEFOLD) != 0) continue;
    dateiStempeln(ordner, e->d_name, zeit);
  }
  closedir(d);
}

// The folder the running program's file lies in, whatever the working
// directory and whatever path it was started by.
std::string programmOrdner() {
  std::error_code fehler;
  const std::filesystem::path programm = std::filesystem::read_symlink("/proc/self/exe", fehler);
  if (fehler) return {};
  return programm.parent_path().string();
}

}  // namespace

void SetDateiZeit(TKalenderZeit stempel) {
  const std::optional<timespec> zeit = zekoZeitpunkt(stempel);
  if (!zeit) return;
  const std::string pfad = programmOrdner();
  if (pfad.empty()) return;
  const int ordner = open(pfad.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (ordner < 0) return;
  for (const char* muster : kMuster) musterStempeln(ordner, muster, *zeit);
  close(ordner);
}
