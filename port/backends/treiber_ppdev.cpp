/*
 * Turns a base address into a claimed parport node and each register access into one ioctl on it.
 * A selection looks up the kernel's port at that address and keeps its descriptor, path and base
 * for the accesses that follow. Reads and writes go through only while a descriptor is held and
 * the port number maps to a register of that base.
 */
#include "treiber_ppdev.h"

#include <linux/ppdev.h>
#include <sys/ioctl.h>

#include "lpt_register.h"
#include "ppdev_anspruch.h"
#include "lpt_meldung.h"

TPpdevTreiber::~TPpdevTreiber() { keineBasis(); }

// One port with a node is enough for success; otherwise the text names just the first port in the
// list.
std::string lptPpdevFehlt(const std::vector<TParportGeraet>& geraete) {
  if (geraete.empty()) return "no parallel port known to the kernel (/dev/parport*)";
  for (const TParportGeraet& g : geraete)
    if (g.knotenDa) return "";
  return "parport" + std::to_string(geraete.front().nummer) + " has no " + geraete.front().knoten +
         " (is the ppdev module loaded?)";
}

// Opens nothing: the ports are listed again at each selection, so this result is not kept.
bool TPpdevTreiber::starten(std::string& grund) {
  grund = lptPpdevFehlt(lptParportGeraete(wurzeln_));
  return grund.empty();
}

bool TPpdevTreiber::waehleBasis(uint16_t basis, std::string& grund) {
  const std::vector<TParportGeraet> geraete = lptParportGeraete(wurzeln_);
  const TParportGeraet* g = lptGeraetBei(geraete, basis);
  // Selecting the port this program already holds keeps the claim: a fresh
  // exclusive claim would be refused because of our own.
  if (fd_ >= 0 && g != nullptr && g->knoten == knoten_) return true;
  // The old claim goes before the new one is tried, so a failed selection leaves no base in force
  // rather than the previous one.
  keineBasis();
  if (g == nullptr) {
    grund = geraete.empty() ? lptText(TMeldungId::GeraeteKeine)
                            : lptText(TMeldungId::GeraeteListe,
                                      {lptGeraeteListe(geraete, lptText(TMeldungId::GeraetBei).c_str())});
    return false;
  }
  fd_ = ppdevBeanspruchen(*g, grund);
  if (fd_ < 0) return false;
  knoten_ = g->knoten;
  basis_ = basis;
  return true;
}

void TPpdevTreiber::keineBasis() {
  ppdevFreigeben(fd_);
  // basis_ keeps its old value; the negative descriptor is what makes later accesses fail.
  fd_ = -1;
  knoten_.clear();
}

bool TPpdevTreiber::lesen(uint16_t port, uint8_t& wert) {
  const auto reg = lptRegisterVon(basis_, port);
  if (fd_ < 0 || !reg) return false;
  unsigned char b = 0;
  int rc = -1;
  switch (*reg) {
    case TlptRegister::Daten:
      rc = ::ioctl(fd_, PPRDATA, &b);
      break;
    case TlptRegister::Status:
      rc = ::ioctl(fd_, PPRSTATUS, &b);
      break;
    case TlptRegister::Steuer:
      // The driver's copy of bits 0 to 3, the outputs.
      rc = ::ioctl(fd_, PPRCONTROL, &b);
      break;
  }
  // On failure the caller's wert stays untouched.
  if (rc != 0) return false;
  wert = b;
  return true;
}

bool TPpdevTreiber::schreiben(uint16_t port, uint8_t wert) {
  const auto reg = lptRegisterVon(basis_, port);
  if (fd_ < 0 || !reg) return false;
  unsigned char b = wert;
  switch (*reg) {
    case TlptRegister::Daten:
      return ::ioctl(fd_, PPWDATA, &b) == 0;
    case TlptRegister::Steuer:
      return ::ioctl(fd_, PPWCONTROL, &b) == 0;
    case TlptRegister::Status:
      break;
  }
  return false;
}
