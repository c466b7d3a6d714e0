/*
 * Turns a device node into an exclusively claimed descriptor, or into a sentence saying why not.
 * Both failure paths translate errno through one table; a descriptor handed out belongs to the
 * caller until it is released.
 */
#include "ppdev_anspruch.h"

#include <fcntl.h>
#include <linux/ppdev.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "lpt_meldung.h"

namespace {

std::string grundFuer(const std::string& knoten, int fehler) {
  switch (fehler) {
    case ENOENT:
      return lptText(TMeldungId::PpdevFehlt, {knoten});
    case EACCES:
    case EPERM:
      return lptText(TMeldungId::PpdevVerweigert, {knoten});
    case ENXIO:
    case EBUSY:
      return lptText(TMeldungId::PpdevBelegt, {knoten});
    case ENODEV:
      return lptText(TMeldungId::PpdevKeinPort, {knoten});
    case ENOTTY:
    case EINVAL:
      return lptText(TMeldungId::PpdevKeinGeraet, {knoten});
    default:
      return knoten + ": " + std::strerror(fehler);
  }
}

}  // namespace

int ppdevBeanspruchen(const TParportGeraet& geraet, std::string& grund) {
  // O_CLOEXEC keeps a program started later from inheriting the descriptor.
  const int fd = ::open(geraet.knoten.c_str(), O_RDWR | O_CLOEXEC);
  if (fd < 0) {
    grund = grundFuer(geraet.knoten, errno);
    return -1;
  }
  // PPEXCL must come first, as it decides how PPCLAIM registers.
  if (::ioctl(fd, PPEXCL) != 0 || ::ioctl(fd, PPCLAIM) != 0) {
    // Read errno before close, which may overwrite it.
    grund = grundFuer(geraet.knoten, errno);
    ::close(fd);
    return -1;
  }
  return fd;
}

void ppdevFreigeben(int fd) {
  if (fd < 0) return;
  ::ioctl(fd, PPRELEASE);
  ::close(fd);
}
