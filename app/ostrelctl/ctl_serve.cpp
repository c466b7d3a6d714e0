/*
 * Presents the machine of the loaded profile as a grbl board on a pseudo-terminal until the server
 * loop returns. The check runs first and yields a closure that holds only the link path; the work
 * starts when that closure is called. It then opens the pty, points a symbolic link at its slave,
 * marks the machine as served and hands the kernel, the pty master and the abort descriptor to the
 * server. The link goes away once the loop has ended.
 */
#include "ctl_serve.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "abbruch_signale.h"
#include "ctl_maschine.h"
#include "grbl_pty.h"
#include "grbl_server.h"
#include "lpt_treiber.h"
#include "maschinen_kern.h"
#include "profil.h"
#include "treiber_wahl.h"
#include "zitat.h"

namespace {

std::string fehlerText(const std::string& was) { return was + ": " + std::strerror(errno); }

// The link at pfad to the slave: a folder of its own (0700) when it is the
// default one; an old link (of a server that was killed) is replaced, any
// other file is not.
bool linkSetzen(const std::string& pfad, const std::string& ziel, bool eigenerOrdner, std::string& fehler) {
  const std::filesystem::path p(pfad);
  if (eigenerOrdner && ::mkdir(p.parent_path().c_str(), 0700) != 0 && errno != EEXIST) {
    fehler = fehlerText("cannot create " + zitat(p.parent_path().string()));
    return false;
  }
  struct stat st {};
  // lstat looks at the entry itself, so a link whose target is gone still counts as a link and may
  // be replaced.
  if (::lstat(pfad.c_str(), &st) == 0 && !S_ISLNK(st.st_mode)) {
    fehler = zitat(pfad) + " exists and is no link: not replaced";
    return false;
  }
  // symlink fails when its name exists, so the link is made under a name with the PID and then
  // renamed over pfad, which swaps it in one step.
  const std::string neu = pfad + ".neu" + std::to_string(::getpid());
  ::unlink(neu.c_str());
  if (::symlink(ziel.c_str(), neu.c_str()) != 0 || ::rename(neu.c_str(), pfad.c_str()) != 0) {
    // The text is built before the unlink below, which could change errno.
    fehler = fehlerText("cannot create the link " + zitat(pfad));
    ::unlink(neu.c_str());
    return false;
  }
  return true;
}

int serve(const std::string& linkWahl, TCtlAusgabe& aus) {
  TMaschinenKern& kern = *ctlMaschine();
  const TProfil& p = kern.maschine().profil;
  const std::string treiber = WinIoTreiber() != nullptr ? WinIoTreiber()->name() : "sim";
  const std::string link = linkWahl.empty() ? ctlServeStandardLink(treiber, p.adresse) : linkWahl;
  if (link.empty()) {
    aus.fehler = "serve: XDG_RUNTIME_DIR is not set: give --link=PATH";
    return kCtlFalscherAufruf;
  }
  TGrblPty pty;
  std::string fehler;
  if (!grblPtyOeffnen(pty, fehler) || !linkSetzen(link, pty.name, linkWahl.empty(), fehler)) {
    aus.fehler = "serve: " + fehler;
    return kCtlNichtVerfuegbar;
  }
  ctlMaschineAlsServer();
  if (aus.meldungen != nullptr)
    *aus.meldungen << "ostrelctl: serve: grbl 1.1 on " << link << " (" << pty.name << "), PID " << ::getpid()
                   << "; Ctrl-C ends\n"
                   << std::flush;
  {
    // The inner block ends the server's life before the link is removed, while pty and kern still
    // exist.
    TGrblServer server(kern, pty.master, abbruchSignalFd());
    server.laufen();
  }
  ::unlink(link.c_str());
  aus.json["serve"] = {{"link", link}, {"pty", pty.name}};
  aus.zeilen.push_back("serve: ended, " + link + " removed");
  return kCtlOk;
}

}  // namespace

std::string ctlServeStandardLink(const std::string& treiber, uint16_t adresse) {
  const char* laufzeit = std::getenv("XDG_RUNTIME_DIR");
  if (laufzeit == nullptr || *laufzeit == '\0') return {};
  char b[16];
  // Sixteen bits need at most four hex digits: address 0x378 with driver sim ends the path in
  // grbl-sim-0378.
  std::snprintf(b, sizeof b, "%04x", adresse);
  return std::string(laufzeit) + "/ostrel/grbl-" + treiber + "-" + b;
}

TCtlLauf ctlServePruefen(const TCtlAufruf& a, std::string& fehler) {
  if (!ctlOptionenPruefen(a, {"link"}, fehler)) return {};
  if (!a.operanden.empty()) {
    fehler = "serve takes no operand";
    return {};
  }
  if (!ctlMaschinenModus()) {
    fehler = "serve needs a machine profile (--profile=FILE)";
    return {};
  }
  std::string link;
  for (const auto& [name, wert] : a.optionen)
    if (name == "link") link = wert;
  // Tells --link= without a value from no option at all, where the empty string selects the
  // default link.
  if (a.optionen.size() == 1 && link.empty()) {
    fehler = "serve: --link needs a path";
    return {};
  }
  return [link](TCtlAusgabe& aus) { return serve(link, aus); };
}
