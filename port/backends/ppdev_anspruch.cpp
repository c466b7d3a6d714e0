#include "ppdev_anspruch.h"

#include <fcntl.h>
#include <linux/ppdev.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace {

std::string grundFuer(const std::string& knoten, int fehler) {
  switch (fehler) {
    case ENOENT:
      return knoten + " fehlt (ist das Modul ppdev geladen?)";
    case EACCES:
    case EPERM:
      return knoten + ": Zugriff verweigert (Gruppe lp?)";
    case ENXIO:
    case EBUSY:
      return knoten + " ist belegt (ein anderes Programm oder der Druckertreiber lp hält den Port)";
    case ENODEV:
      return knoten + ": kein Port dahinter";
    case ENOTTY:
    case EINVAL:
      return knoten + " ist kein ppdev-Gerät";
    default:
      return knoten + ": " + std::strerror(fehler);
  }
}

}  // namespace

int ppdevBeanspruchen(const TParportGeraet& geraet, std::string& grund) {
  const int fd = ::open(geraet.knoten.c_str(), O_RDWR | O_CLOEXEC);
  if (fd < 0) {
    grund = grundFuer(geraet.knoten, errno);
    return -1;
  }
  if (::ioctl(fd, PPEXCL) != 0 || ::ioctl(fd, PPCLAIM) != 0) {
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
