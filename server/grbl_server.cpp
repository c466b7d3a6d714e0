#include "grbl_server.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>

#include "gcode_programm.h"
#include "gcode_senke.h"
#include "kern_plan.h"
#include "kern_versatz.h"
#include "lpt_abbruch.h"
#include "lpt_not_halt.h"
#include "lpt_pins.h"
#include "lpt_taster.h"
#include "zeko_lpt.h"
#include "maschine.h"
#include "maschinen_kern.h"
#include "umrechnung.h"

namespace {

std::string gross(std::string s) {
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

std::string ohneLeer(const std::string& s) {
  std::string r;
  for (char c : s)
    if (c != ' ' && c != '\t') r.push_back(c);
  return r;
}

// The work offsets the store holds for the machine's port.
TGcodeVersatz gespeicherterVersatz(const TMaschine& m) {
  TGcodeOptionen o;
  std::string f;
  if (!kernVersatzOptionen(kernVersatzPfad(m), kernVersatzPort(m), "grbl", o, f)) return {};
  return o.versatz;
}

// The inputs of the status report, as bits of TGrblServer::pins_.
constexpr uint8_t kPinTaster = 1, kPinNotHalt = 2, kPinReferenz = 4;  // 4, 8, 16: X, Y, Z

std::array<double, 3> maschineMm(const TMaschine& m) {
  std::array<double, 3> r{};
  for (size_t i = 0; i < 3; ++i) r[i] = schritteZuMm(m.profil.achsen[i], m.stand.schritte[i]);
  return r;
}

}  // namespace

// What a job tells: the answers to its lines, and its turns to take more
// lines from the receive buffer.
class TGrblServer::TJobBeobachter : public TKernBeobachter {
 public:
  TJobBeobachter(TGrblServer& s, bool jog) : s_(s), jog_(jog) {}
  void zeileAngenommen(long) override { antwort(true, {}); }
  void zeileAbgelehnt(long, std::string_view meldung) override { antwort(false, meldung); }
  void tastFehler(long, bool) override { tastFehler_ = true; }
  void hinweis(long, std::string_view text) override {
    // After a soft reset the alarm says what happened, as grbl's does.
    {
      const std::lock_guard l(s_.mu_);
      if (s_.reset_) return;
    }
    s_.schreiben(grblNachricht(text));
  }
  void angetastet(long, const std::array<double, 3>& mm, bool ausgeloest) override {
    // grbl reports every probing cycle that ran; $# keeps the last one.
    TGrblTastung t;
    t.mm = mm;
    t.erfolg = ausgeloest;
    {
      const std::lock_guard l(s_.tastMu_);
      s_.tastung_ = t;
    }
    s_.schreiben(grblTastBericht(t));
  }
  void pause(long, std::string_view) override {
    // M0/M1/M6: held until cycle start, as grbl's program pause.
    s_.steuerung_.halten();
  }
  bool weiter() override {
    if (s_.steuerung_.haltGewuenscht()) return false;
    return true;
  }
  void warten() override {
    const std::lock_guard l(s_.mu_);
    s_.pumpen(true);
  }
  // The probing line whose cycle failed is still to be answered: after the
  // alarm, as grbl does.
  bool tastZeileOffen() const { return tastZeileOffen_; }

 private:
  void antwort(bool ok, std::string_view meldung) {
    std::string zeile;
    {
      const std::lock_guard l(s_.mu_);
      if (s_.verschlucken_ > 0) {
        --s_.verschlucken_;
        if (!ok) s_.schreiben(grblNachricht(grblMeldungText(meldung)));
        return;
      }
      if (!s_.imFlug_.empty()) {
        zeile = std::move(s_.imFlug_.front());
        s_.imFlug_.pop_front();
      }
    }
    if (s_.kritisch_.load()) return;  // after a soft limit nothing more is answered until the reset
    if (!ok && tastFehler_ && !tastZeileOffen_) {
      // The job refuses the probing line whose cycle failed. grbl's line
      // is done once its cycle is: the alarm comes first, then its ok, no
      // error (the job's end writes both).
      tastZeileOffen_ = true;
      if (!jog_) s_.modal_.zeile(zeile);
    } else if (ok) {
      if (!jog_) s_.modal_.zeile(zeile);
      s_.schreiben("ok");
    } else if (!jog_ && grblWegVerletzt(meldung)) {
      // A target outside the travel: grbl's soft-limit alarm. What was
      // accepted before stops with a hold; the lines after it are dropped.
      s_.steuerung_.halten();
      s_.kritisch_.store(true);
      s_.alarm(2);
      s_.schreiben("[MSG:Reset to continue]");
      const std::lock_guard l(s_.mu_);
      if (s_.strom_ != nullptr) s_.strom_->anhalten();
      s_.imFlug_.clear();
    } else {
      s_.schreiben(grblNachricht(grblMeldungText(meldung)));
      s_.schreiben("error:" + std::to_string(jog_ && grblWegVerletzt(meldung) ? 15 : grblFehlerNummer(meldung)));
    }
    const std::lock_guard l(s_.mu_);
    s_.pumpen(true);
  }

  TGrblServer& s_;
  bool jog_;
  bool tastFehler_ = false;
  bool tastZeileOffen_ = false;
};

TGrblServer::TGrblServer(TMaschinenKern& kern, int fd, int endeFd) : kern_(kern), fd_(fd), endeFd_(endeFd) {
  if (::pipe2(weck_, O_CLOEXEC | O_NONBLOCK) != 0) weck_[0] = weck_[1] = -1;
}

TGrblServer::~TGrblServer() {
  beenden();
  if (leser_.joinable()) leser_.join();
  for (int f : weck_)
    if (f >= 0) ::close(f);
}

void TGrblServer::beenden() {
  ende_.store(true);
  if (weck_[1] >= 0) {
    const char c = 1;
    [[maybe_unused]] const ssize_t n = ::write(weck_[1], &c, 1);
  }
  {
    const std::lock_guard l(mu_);
    if (strom_ != nullptr) strom_->schliessen();
  }
  steuerung_.stoppen();
  cv_.notify_all();
}

void TGrblServer::zeilenSchreiben(const std::string& text) {
  size_t a = 0;
  while (a < text.size()) {
    const size_t e = text.find('\n', a);
    schreiben(text.substr(a, e - a));
    if (e == std::string::npos) break;
    a = e + 1;
  }
}

void TGrblServer::schreiben(const std::string& zeile) {
  const std::string t = zeile + "\r\n";
  const std::lock_guard l(schreibMu_);
  size_t weg = 0;
  int versuche = 0;
  while (weg < t.size()) {
    const ssize_t n = ::write(fd_, t.data() + weg, t.size() - weg);
    if (n > 0) {
      weg += static_cast<size_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    // Nobody reads (the sender closed the port): after a while the answer
    // is dropped rather than the machine waiting for a reader.
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK) && ++versuche < 20) {
      pollfd p{fd_, POLLOUT, 0};
      ::poll(&p, 1, 50);
      continue;
    }
    return;
  }
}

void TGrblServer::lesen() {
  char b[512];
  while (!ende_.load()) {
    pollfd p[3] = {{fd_, POLLIN, 0}, {weck_[0], POLLIN, 0}, {endeFd_, POLLIN, 0}};
    const int n = ::poll(p, endeFd_ >= 0 ? 3 : 2, 200);
    if (n < 0 && errno != EINTR) break;
    if (endeFd_ >= 0 && (p[2].revents & POLLIN) != 0) {
      beenden();
      break;
    }
    if ((p[1].revents & POLLIN) != 0) break;
    if ((p[0].revents & POLLIN) == 0) {
      // A pseudo-terminal without its other side open reports a hang-up
      // until a sender opens it again.
      if ((p[0].revents & (POLLHUP | POLLERR)) != 0) ::poll(nullptr, 0, 20);
      continue;
    }
    const ssize_t r = ::read(fd_, b, sizeof b);
    if (r <= 0) {
      if (r < 0 && (errno == EAGAIN || errno == EINTR || errno == EIO)) {
        if (errno == EIO) ::poll(nullptr, 0, 20);
        continue;
      }
      continue;
    }
    bool neu = false;
    for (ssize_t i = 0; i < r; ++i) {
      const auto c = grblEchtzeit(static_cast<uint8_t>(b[i]));
      if (c) {
        echtzeit(*c);
        continue;
      }
      const std::lock_guard l(mu_);
      empfang_.byte(b[i]);
      neu = true;
    }
    if (neu) {
      {
        const std::lock_guard l(mu_);
        pumpen(false);
      }
      cv_.notify_all();
    }
  }
}

void TGrblServer::echtzeit(TGrblEchtzeit c) {
  switch (c) {
    case TGrblEchtzeit::Status:
      schreiben(statusBericht());
      break;
    case TGrblEchtzeit::Halt:
      if (job_.load() || jogLaeuft_.load()) steuerung_.halten();
      break;
    case TGrblEchtzeit::Start:
      steuerung_.fortsetzen();
      break;
    case TGrblEchtzeit::JogAbbruch:
      if (jogLaeuft_.load()) steuerung_.stoppen();
      break;
    case TGrblEchtzeit::Reset: {
      const TKernSchnappschuss s = steuerung_.schnappschuss();
      const std::lock_guard l(mu_);
      reset_ = true;
      empfang_.leeren();
      if (job_.load() || jogLaeuft_.load() || homt_.load()) {
        double start = 0;
        for (const TAchsProfil& a : kern_.maschine().profil.achsen) start = std::max(start, a.startRateMmMin);
        if (homt_.load() || (s.aktiv && s.stand.vorschubMmMin > start && s.halt != TKernHalt::Gehalten))
          resetInFahrt_ = true;
        lptAbbrechen();
        if (strom_ != nullptr) strom_->anhalten();
      }
      cv_.notify_all();
      break;
    }
    case TGrblEchtzeit::EilgangVoll: steuerung_.setEilgang(100); break;
    case TGrblEchtzeit::EilgangHalb: steuerung_.setEilgang(50); break;
    case TGrblEchtzeit::EilgangViertel: steuerung_.setEilgang(25); break;
    case TGrblEchtzeit::Sonstige: break;
    default:
      steuerung_.setVorschub(grblVorschubNach(c, steuerung_.vorschubProzent()));
      break;
  }
}

std::string TGrblServer::statusBericht() {
  const TKernSchnappschuss s = steuerung_.schnappschuss();
  TGrblStatus st;
  st.vorschubProzent = s.vorschubProzent;
  st.eilgangProzent = s.eilgangProzent;
  bool imFlug = false;
  {
    const std::lock_guard l(mu_);
    st.empfangFrei = empfang_.frei();
    st.planerFrei = std::max(0, kGrblPlanerBloecke - static_cast<int>(imFlug_.size()));
    imFlug = !imFlug_.empty() || (empfang_.vorne() && (*empfang_.vorne())[0] != '$');
    st.maschineMm = ruheMm_;
    st.wcoMm = ruheWco_;
  }
  const bool bewegt = job_.load() || jogLaeuft_.load();
  if (bewegt && s.aktiv) {
    st.maschineMm = s.stand.maschineMm;
    for (size_t i = 0; i < 3; ++i) st.wcoMm[i] = s.stand.maschineMm[i] - s.stand.werkMm[i];
    st.vorschubMmMin = s.stand.vorschubMmMin;
  }
  const uint8_t pins = pins_.load();
  st.tasterPin = (pins & kPinTaster) != 0;
  st.notHaltPin = (pins & kPinNotHalt) != 0;
  for (size_t i = 0; i < 3; ++i) st.referenzPin[i] = (pins & (kPinReferenz << i)) != 0;
  if (alarm_.load())
    st.zustand = TGrblZustand::Alarm;
  else if (homt_.load())
    st.zustand = TGrblZustand::Home;
  else if (pruefen_.load())
    st.zustand = TGrblZustand::Check;
  else if (bewegt && steuerung_.haltGewuenscht())
    st.zustand = (s.halt == TKernHalt::Gehalten || (job_.load() && s.wartetAufZeile)) ? TGrblZustand::Hold0
                                                                                       : TGrblZustand::Hold1;
  else if (jogLaeuft_.load())
    st.zustand = TGrblZustand::Jog;
  else if (job_.load() && (imFlug || !s.wartetAufZeile))
    st.zustand = TGrblZustand::Run;
  return grblStatusBericht(st);
}

bool TGrblServer::zeileNehmen(std::string& z) {
  if (vorrat_.empty()) return empfang_.nehmen(z);
  z = std::move(vorrat_.front());
  vorrat_.pop_front();
  return true;
}

// Hands the oldest lines of the receive buffer to the running job while it
// has room; a "$" line stops there: the session thread takes it.
void TGrblServer::pumpen(bool sitzung) {
  if (strom_ == nullptr || jobSchliessen_ || kritisch_.load() || reset_) return;
  while (imFlug_.size() < static_cast<size_t>(kGrblPlanerBloecke)) {
    const std::optional<std::string> v = vorrat_.empty() ? empfang_.vorne() : std::optional(vorrat_.front());
    if (!v) return;
    if (!v->empty() && (*v)[0] == '$') {
      // Answered between the job's lines once those are answered; one that
      // needs the machine at rest ends the job.
      if (!imFlug_.empty()) return;
      const std::string g = gross(ohneLeer(*v));
      if (g == "$G" || g == "$#" || g == "$I" || g == "$$" || g == "$" || g == "$N") {
        if (!sitzung) return;  // the reader thread leaves it to the session's
        std::string z;
        zeileNehmen(z);
        system(z);
        continue;
      }
      jobSchliessen_ = true;
      strom_->schliessen();
      cv_.notify_all();
      return;
    }
    std::string z;
    zeileNehmen(z);
    imFlug_.push_back(z);
    strom_->geben(std::move(z));
  }
}

void TGrblServer::ruheMerken() {
  const TMaschine& m = kern_.maschine();
  const TGcodeVersatz v = gespeicherterVersatz(m);
  modal_.setSystem(v.aktiv);
  modal_.setZoll(v.zoll);
  const std::lock_guard l(mu_);
  ruheMm_ = maschineMm(m);
  ruheWco_ = v.gesamt();
}

void TGrblServer::alarm(int nummer) {
  alarm_.store(true);
  schreiben("ALARM:" + std::to_string(nummer));
}

bool TGrblServer::notHaltFolgen() {
  TMaschine& m = kern_.maschine();
  if (lptNotHaltAusgeloest() && !m.stand.notHalt) {
    // Tripped during a move of the job: the outputs go off, the axes are
    // lost, the latch is stored, as for every other program.
    maschineNotHaltFolgen(m, {true, true, true});
    std::string f;
    maschineSpeichern(m, f);
  }
  if (!m.stand.notHalt) return false;
  alarm(1);
  schreiben("[MSG:E-stop active: release it, then $X]");
  return true;
}

void TGrblServer::eingaengeLesen() {
  uint8_t pins = 0;
  if (lptTasterKontakt()) pins |= kPinTaster;
  const bool notHalt = lptNotHaltAktiv();
  if (notHalt) pins |= kPinNotHalt;
  // The reference switches: pins 10, 11, 12 for X, Y, Z, or one input on
  // pin 11 for all (then every axis shows it: the switch is not known).
  const bool hoch = lptFlags.RefHighAktiv;
  const std::array<bool, 3> ref =
      lptFlags.RefGemeinsam ? std::array<bool, 3>{} : std::array<bool, 3>{lptGetEingang(kLeitungPin10.maske()) == hoch,
                                                                         lptGetEingang(kLeitungPin11.maske()) == hoch,
                                                                         lptGetEingang(kLeitungPin12.maske()) == hoch};
  const bool gemeinsam = lptFlags.RefGemeinsam && lptGetEingang(kLeitungPin11.maske()) == hoch;
  for (size_t i = 0; i < 3; ++i)
    if (ref[i] || gemeinsam) pins = static_cast<uint8_t>(pins | (kPinReferenz << i));
  pins_.store(pins);
  TMaschine& m = kern_.maschine();
  if (notHalt && !m.stand.notHalt) {
    // Nothing moves: no axis is lost, the outputs go off, the latch is stored.
    maschineNotHaltFolgen(m, {false, false, false});
    std::string f;
    maschineSpeichern(m, f);
    alarm(1);
    schreiben("[MSG:E-stop active: release it, then $X]");
  }
}

void TGrblServer::laufen() {
  lptAbbruchZuruecksetzen();
  ruheMerken();
  leser_ = std::thread([this] { lesen(); });
  schreiben("");
  schreiben(kGrblGruss);
  TMaschine& m = kern_.maschine();
  if (m.stand.notHalt) {
    alarm_.store(true);
    schreiben("[MSG:E-stop active: release it, then $X]");
  } else if (!m.bekannt || m.stand.verloren || !std::all_of(m.stand.referenziert.begin(), m.stand.referenziert.end(), [](bool b) { return b; })) {
    alarm_.store(true);
    schreiben("[MSG:'$H'|'$X' to unlock]");
  }
  std::string z;
  while (naechsteZeile(z)) ausfuehren(z);
  if (leser_.joinable()) {
    beenden();
    leser_.join();
  }
}

bool TGrblServer::naechsteZeile(std::string& z) {
  std::unique_lock l(mu_);
  for (;;) {
    if (ende_.load()) return false;
    if (reset_) {
      l.unlock();
      zuruecksetzen();
      l.lock();
      continue;
    }
    if (!kritisch_.load() && zeileNehmen(z)) return true;
    l.unlock();
    eingaengeLesen();
    l.lock();
    if (reset_ || ende_.load() || !vorrat_.empty() || empfang_.vorne()) continue;
    cv_.wait_for(l, std::chrono::milliseconds(50));
  }
}

void TGrblServer::zuruecksetzen() {
  TMaschine& m = kern_.maschine();
  bool verloren = false;
  {
    const std::lock_guard l(mu_);
    verloren = resetInFahrt_;
    resetInFahrt_ = false;
    reset_ = false;
    // The receive buffer was emptied when the reset came: what came after
    // it stays.
    vorrat_.clear();
  }
  lptAbbruchZuruecksetzen();
  if (verloren) {
    // Stopped at once from speed: steps may be lost.
    m.stand.verloren = true;
    m.stand.referenziert = {};
    std::string f;
    maschineSpeichern(m, f);
    alarm(3);
  }
  kritisch_.store(false);
  pruefen_.store(false);
  pruefLauf_.reset();
  modal_.zuruecksetzen();
  steuerung_.fortsetzen();
  steuerung_.setVorschub(100);
  steuerung_.setEilgang(100);
  ruheMerken();
  schreiben("");
  schreiben(kGrblGruss);
  if (alarm_.load()) schreiben("[MSG:'$H'|'$X' to unlock]");
}

void TGrblServer::ausfuehren(const std::string& z) {
  if (!z.empty() && z[0] == '$') {
    system(z);
    return;
  }
  gcode(z);
}

void TGrblServer::system(const std::string& roh) {
  const std::string z = gross(ohneLeer(roh));
  if (z == "$") {
    schreiben("[HLP:$$ $# $G $I $N $x=val $Nx=line $J=line $SLP $C $X $H ~ ! ? ctrl-x]");
    schreiben("ok");
    return;
  }
  if (z == "$$") {
    zeilenSchreiben(grblEinstellungen(kern_.maschine().profil));
    schreiben("ok");
    return;
  }
  if (z == "$#") {
    TGrblTastung tastung;
    {
      const std::lock_guard l(tastMu_);  // mu_ may be held: called from pumpen
      tastung = tastung_;
    }
    zeilenSchreiben(grblVersatzBericht(gespeicherterVersatz(kern_.maschine()), tastung));
    schreiben("ok");
    return;
  }
  if (z == "$G") {
    schreiben(modal_.bericht());
    schreiben("ok");
    return;
  }
  if (z == "$I") {
    schreiben("[VER:1.1h.20190825:Ostrel]");
    schreiben("[OPT:V,15,128]");
    schreiben("ok");
    return;
  }
  if (z == "$N") {
    schreiben("$N0=");
    schreiben("$N1=");
    schreiben("ok");
    return;
  }
  if (z == "$C") {
    if (pruefen_.load()) {
      // Leaving check mode resets, as grbl does.
      pruefen_.store(false);
      pruefLauf_.reset();
      schreiben("[MSG:Disabled]");
      schreiben("ok");
      return;
    }
    if (alarm_.load()) {
      schreiben("error:9");
      return;
    }
    TGcodeOptionen o = kern_.optionen(kern_.maschine().stand.schritte, 0);
    std::string f;
    kernVersatzOptionen(kernVersatzPfad(kern_.maschine()), kernVersatzPort(kern_.maschine()), "grbl", o, f);
    static TGcodeNullSenke senke;
    pruefLauf_ = std::make_unique<TGcodeZeilenLauf>(gcodeMaschineAusProfil(kern_.maschine().profil), o, senke);
    pruefLauf_->zeile(0, modal_.fortsetzung());
    pruefen_.store(true);
    schreiben("[MSG:Enabled]");
    schreiben("ok");
    return;
  }
  if (z == "$X") {
    TMaschine& m = kern_.maschine();
    if (m.stand.notHalt) {
      std::string warum;
      if (!maschineNotHaltReset(m, warum)) {
        schreiben(grblNachricht(warum));
        schreiben("error:9");
        return;
      }
    }
    if (alarm_.load()) schreiben("[MSG:Caution: Unlocked]");
    alarm_.store(false);
    schreiben("ok");
    return;
  }
  if (z == "$H") {
    homen();
    return;
  }
  if (z.rfind("$J=", 0) == 0) {
    jog(roh.substr(roh.find('=') + 1));
    return;
  }
  if (z == "$SLP") {
    // Sleep would switch the drivers off; the port has no such line.
    schreiben("error:20");
    return;
  }
  if (z.size() > 1 && (std::isdigit(static_cast<unsigned char>(z[1])) || z[1] == 'N') &&
      z.find('=') != std::string::npos) {
    // Settings are the machine profile's: edited there, not from a sender.
    schreiben("[MSG:settings are read-only: edit the machine profile]");
    schreiben("error:3");
    return;
  }
  schreiben("error:3");
}

void TGrblServer::homen() {
  if (pruefen_.load()) {
    schreiben("error:8");
    return;
  }
  TMaschine& m = kern_.maschine();
  homt_.store(true);
  for (char c : m.profil.referenzReihenfolge) {
    const size_t achse = static_cast<size_t>(std::tolower(static_cast<unsigned char>(c)) - 'x');
    if (achse > 2) continue;
    const TReferenzBericht b = kern_.referenzfahrt(achse);
    if (!b.ok) {
      homt_.store(false);
      ruheMerken();
      if (notHaltFolgen()) return;
      if (b.abgebrochen) {
        {
          const std::lock_guard l(mu_);
          resetInFahrt_ = false;
        }
        alarm(6);
        return;
      }
      alarm(9);
      schreiben(grblNachricht(b.fehler));
      return;
    }
  }
  homt_.store(false);
  alarm_.store(false);
  ruheMerken();
  schreiben("ok");
}

void TGrblServer::jog(const std::string& worte) {
  if (alarm_.load() || pruefen_.load()) {
    schreiben(alarm_.load() ? "error:9" : "error:8");
    return;
  }
  int fehler = 0;
  const TGcodeVersatz v = gespeicherterVersatz(kern_.maschine());
  const std::optional<TGrblJog> j = grblJogLesen(worte, v.zoll, false, fehler);
  if (!j) {
    schreiben("error:" + std::to_string(fehler));
    return;
  }
  const double f = j->zoll ? 25.4 : 1.0;
  const std::array<double, 3> jetzt = maschineMm(kern_.maschine());
  const std::array<double, 3> wco = v.gesamt();
  char b[64];
  std::string zeile = "G21 G90 G53 G1";
  for (size_t i = 0; i < 3; ++i) {
    if (!j->achsen[i]) continue;
    const double w = *j->achsen[i] * f;
    const double ziel = j->relativ ? jetzt[i] + w : j->maschine ? w : w + wco[i];
    std::snprintf(b, sizeof b, " %c%.6f", static_cast<char>('X' + i), ziel);
    zeile += b;
  }
  std::snprintf(b, sizeof b, " F%.6f", j->vorschub * f);
  zeile += b;
  TZeilenStrom strom;
  strom.geben(zeile);
  strom.schliessen();
  TAuftrag a;
  a.zeilen = &strom;
  a.steuerung = &steuerung_;
  a.ohneVorschubKorrektur = true;  // grbl's jogs take no feed override
  a.optionen = kern_.optionen(kern_.maschine().stand.schritte, 0);
  TJobBeobachter beob(*this, true);
  jogLaeuft_.store(true);
  kern_.laufen(a, "jog", beob);
  ruheMerken();
  jogLaeuft_.store(false);
  steuerung_.fortsetzen();
  notHaltFolgen();
  ruheMerken();
}

void TGrblServer::gcode(const std::string& z) {
  if (alarm_.load()) {
    schreiben("error:9");
    return;
  }
  if (pruefen_.load()) {
    const TGcodeErgebnis e = pruefLauf_->zeile(1, z);
    if (e.ok) {
      modal_.zeile(z);
      schreiben("ok");
    } else {
      schreiben(grblNachricht(grblMeldungText(e.meldung("grbl"))));
      schreiben("error:" + std::to_string(grblFehlerNummer(e.meldung("grbl"))));
    }
    return;
  }
  TMaschine& m = kern_.maschine();
  TAuftrag a;
  a.optionen = kern_.optionen(m.stand.schritte, 0);
  std::string fehler;
  if (!kernVersatzOptionen(kernVersatzPfad(m), kernVersatzPort(m), "grbl", a.optionen, fehler)) {
    schreiben(grblNachricht(fehler));
    schreiben("error:20");
    return;
  }
  TZeilenStrom strom;
  a.zeilen = &strom;
  a.steuerung = &steuerung_;
  {
    const std::lock_guard l(mu_);
    strom_ = &strom;
    jobSchliessen_ = false;
    // The parser state the last job left, answered by nobody.
    strom.geben(modal_.fortsetzung());
    verschlucken_ = 1;
    vorrat_.push_front(z);
    job_.store(true);
    pumpen(true);
  }
  TJobBeobachter beob(*this, false);
  const TAuftragErgebnis e = kern_.laufen(a, "grbl", beob);
  // Where it came to rest, before a status report can tell the job over.
  ruheMerken();
  {
    const std::lock_guard l(mu_);
    strom_ = nullptr;
    job_.store(false);
    // Lines given and never read (the program ended at M2, or a stop):
    // again first, unless a reset drops them.
    if (!reset_ && !kritisch_.load())
      for (auto it = imFlug_.rbegin(); it != imFlug_.rend(); ++it) vorrat_.push_front(*it);
    imFlug_.clear();
    verschlucken_ = 0;
    jobSchliessen_ = false;
  }
  steuerung_.fortsetzen();
  if (notHaltFolgen()) {
    const std::lock_guard l(mu_);
    vorrat_.clear();
  } else if (e.ende == TKernZustand::Fehler) {
    schreiben(grblNachricht(e.fehler));
    using T = TAuftragErgebnis::TTastFehler;
    if (e.tastFehler == T::SchonDa) {
      alarm(4);
    } else if (e.tastFehler == T::NichtAusgeloest) {
      // As grbl: the alarm, then the cycle's report without success; the
      // last probed point stays what it was.
      alarm(5);
      TGrblTastung t;
      {
        const std::lock_guard l(tastMu_);
        tastung_.erfolg = false;
        t = tastung_;
      }
      schreiben(grblTastBericht(t));
    } else {
      alarm(3);
    }
    if (beob.tastZeileOffen()) schreiben("ok");
  }
  ruheMerken();
}
