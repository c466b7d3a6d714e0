#include "sim_tafel.h"

#include "tafel_schutz.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace sim {
namespace {

constexpr auto kGroesse = static_cast<off_t>(sizeof(TSimAbbild));

std::string fehlerText(const std::string& was) { return was + ": " + std::strerror(errno); }

// Ours alone: owned by this user, no access for group or others.
bool eigen(const struct stat& st, std::string& grund) {
  if (st.st_uid != geteuid()) {
    grund = "it belongs to another user";
    return false;
  }
  if ((st.st_mode & 077) != 0) {
    grund = "other users may open it";
    return false;
  }
  return true;
}

TSimAbbild* abbilden(int fd, std::string& grund) {
  void* p = mmap(nullptr, sizeof(TSimAbbild), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  if (p == MAP_FAILED) {
    grund = fehlerText("mmap");
    return nullptr;
  }
  tafelSchuetzen(p, sizeof(TSimAbbild));
  // A zero-filled or earlier-written record of lock-free atomics (see
  // sim_abbild.h): there is no constructor to run.
  return static_cast<TSimAbbild*>(p);
}

void abbildLoesen(TSimAbbild* a) {
  tafelFreigeben(a);
  munmap(a, sizeof(TSimAbbild));
}

bool gleicheDatei(const std::string& name, dev_t geraet, ino_t inode) {
  const int fd = shm_open(name.c_str(), O_RDONLY, 0);
  if (fd < 0) return false;
  struct stat st {};
  const bool gleich = fstat(fd, &st) == 0 && st.st_dev == geraet && st.st_ino == inode;
  close(fd);
  return gleich;
}

// Checks a reader's descriptor and maps it; closes it on failure.
TSimAbbild* lesbarAbbilden(int fd, struct stat& st, std::string& grund) {
  if (fstat(fd, &st) != 0) {
    grund = fehlerText("fstat");
  } else if (!eigen(st, grund)) {
  } else if (st.st_size < kGroesse) {
    grund = "no simulated machine has set it up yet";
  } else if (TSimAbbild* a = abbilden(fd, grund)) {
    if (a->kennung.load(std::memory_order_acquire) == kAbbildKennung &&
        a->version.load(std::memory_order_acquire) == kAbbildVersion &&
        a->groesse.load(std::memory_order_acquire) == sizeof(TSimAbbild))
      return a;
    grund = a->kennung.load(std::memory_order_acquire) == 0 ? "no simulated machine has set it up yet"
                                                            : "it comes from another version of Ostrel";
    abbildLoesen(a);
  }
  close(fd);
  return nullptr;
}

}  // namespace

std::string simTafelName() { return "/ostrel-sim-" + std::to_string(getuid()); }

std::unique_ptr<TSimTafel> simTafelAnlegen(const std::string& name, bool ersatz, std::string& grund) {
  grund.clear();
  // Another writer may remove or replace the name between our open and our
  // lock; then the locked file is no longer the named one and we start over.
  for (int versuch = 0; versuch < 5 && grund.empty(); ++versuch) {
    const int fd = shm_open(name.c_str(), O_RDWR | O_CREAT, 0600);
    if (fd < 0) {
      grund = fehlerText("shm_open " + name);
      break;
    }
    struct stat st {};
    if (fstat(fd, &st) != 0) {
      grund = fehlerText("fstat " + name);
    } else if (!eigen(st, grund)) {
      grund = name + ": " + grund;
    } else if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
      grund = errno == EWOULDBLOCK ? name + " is held by another running program" : fehlerText("flock " + name);
    } else if (!gleicheDatei(name, st.st_dev, st.st_ino)) {
      // replaced meanwhile: try again
    } else if (st.st_size != 0 && st.st_size != kGroesse) {
      // Left by another version. A fresh file, so that a reader still
      // mapping the old one never reaches past its end.
      shm_unlink(name.c_str());
    } else if (st.st_size == 0 && ftruncate(fd, kGroesse) != 0) {
      grund = fehlerText("ftruncate " + name);
    } else if (TSimAbbild* a = abbilden(fd, grund)) {
      return std::unique_ptr<TSimTafel>(new TSimTafel(fd, a, name, st.st_dev, st.st_ino, true));
    }
    close(fd);
  }
  if (!ersatz) return nullptr;

  // A memfd starts with mode 0777, which the view rightly refuses; and
  // sealed at its size, nobody it is handed to can cut it short.
  const int fd = memfd_create("ostrel-sim", MFD_CLOEXEC | MFD_ALLOW_SEALING);
  std::string ersatzGrund;
  struct stat st {};
  if (fd < 0) {
    ersatzGrund = fehlerText("memfd_create");
  } else if (fchmod(fd, 0600) != 0) {
    ersatzGrund = fehlerText("fchmod");
  } else if (ftruncate(fd, kGroesse) != 0 || fstat(fd, &st) != 0) {
    ersatzGrund = fehlerText("ftruncate");
  } else if (fcntl(fd, F_ADD_SEALS, F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_SEAL) != 0) {
    ersatzGrund = fehlerText("F_ADD_SEALS");
  } else if (TSimAbbild* a = abbilden(fd, ersatzGrund)) {
    return std::unique_ptr<TSimTafel>(new TSimTafel(fd, a, "", st.st_dev, st.st_ino, true));
  }
  if (fd >= 0) close(fd);
  grund += "; " + ersatzGrund;
  return nullptr;
}

std::unique_ptr<TSimTafel> simTafelOeffnen(const std::string& name, std::string& grund) {
  const int fd = shm_open(name.c_str(), O_RDWR, 0);
  if (fd < 0) {
    grund = errno == ENOENT ? "no simulated machine is running" : fehlerText("shm_open " + name);
    return nullptr;
  }
  struct stat st {};
  TSimAbbild* a = lesbarAbbilden(fd, st, grund);
  if (a == nullptr) return nullptr;
  return std::unique_ptr<TSimTafel>(new TSimTafel(fd, a, name, st.st_dev, st.st_ino, false));
}

std::unique_ptr<TSimTafel> simTafelVonFd(int fd, std::string& grund) {
  struct stat st {};
  TSimAbbild* a = lesbarAbbilden(fd, st, grund);
  if (a == nullptr) return nullptr;
  return std::unique_ptr<TSimTafel>(new TSimTafel(fd, a, "", st.st_dev, st.st_ino, false));
}

TSimTafel::~TSimTafel() {
  // Only while the name is still ours: a writer that found it removed must
  // not take a newer writer's Tafel away.
  if (schreiber_ && !name_.empty() && nochUnterName(name_)) shm_unlink(name_.c_str());
  abbildLoesen(abbild_);
  close(fd_);  // drops the lock
}

bool TSimTafel::nochUnterName(const std::string& name) const { return gleicheDatei(name, geraet_, inode_); }

bool simSchreiberLebt(const TSimAbbild& a) {
  if (a.beendet.load(std::memory_order_acquire) != 0) return false;
  const pid_t pid = a.schreiberPid.load(std::memory_order_acquire);
  if (pid <= 0) return false;
  return kill(pid, 0) == 0 || errno == EPERM;
}

}  // namespace sim
