/*
 * Derives one folder path from the environment or user id; creation reuses that path, then checks
 * type, owner and mode in that order.
 */
#include "laufzeit_ordner.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

std::string laufzeitOrdnerPfad() {
  if (const char* x = std::getenv("XDG_RUNTIME_DIR"); x != nullptr && x[0] == '/') {
    // "/run/user/7//" gives "/run/user/7/ostrel"; a lone "/" is kept.
    std::string p(x);
    while (p.size() > 1 && p.back() == '/') p.pop_back();
    return p + "/ostrel";
  }
  return "/tmp/ostrel-" + std::to_string(::getuid());
}

std::optional<std::string> laufzeitOrdnerAnlegen(std::string& fehler) {
  const std::string p = laufzeitOrdnerPfad();
  // EEXIST is no failure: the checks below decide about whatever already stands there.
  if (::mkdir(p.c_str(), 0700) != 0 && errno != EEXIST) {
    fehler = "cannot make " + p + ": " + std::strerror(errno);
    return std::nullopt;
  }
  struct stat st {};
  // lstat, not stat, so a symbolic link fails the folder check even when it points to one.
  if (::lstat(p.c_str(), &st) != 0) {
    fehler = "cannot read " + p + ": " + std::strerror(errno);
    return std::nullopt;
  }
  // In /tmp anyone may have made it first: only the user's own folder is
  // trusted with the sockets.
  if (!S_ISDIR(st.st_mode)) {
    fehler = p + " is not a folder";
    return std::nullopt;
  }
  if (st.st_uid != ::getuid()) {
    fehler = p + " belongs to another user";
    return std::nullopt;
  }
  // Also restores bits the umask took from mkdir: umask 0277 leaves 0500.
  if ((st.st_mode & 0777) != 0700 && ::chmod(p.c_str(), 0700) != 0) {
    fehler = "cannot make " + p + " private (mode 0700): " + std::strerror(errno);
    return std::nullopt;
  }
  return p;
}
