/*
 * Jogs the machine from terminal keys by turning key presses into short relative G-code lines that
 * run as one job. The observer reads keys when the run calls warten() and passes them to the
 * pacing through the source's mit(); the run pass pulls lines from the source's naechste(), which
 * sleeps until one is due. Both threads share the pacing object under the source's mutex, and a
 * jog key wakes the sleeper. Closing the source lets waiting lines go out before the job ends,
 * while anhalten() ends it at once.
 */
#include "ctl_jog_tasten.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <mutex>

#include "ctl_fortschritt.h"
#include "ctl_maschine.h"
#include "ctl_tasten.h"
#include "lpt_treiber.h"
#include "maschine.h"
#include "maschinen_kern.h"
#include "steuer_dienst.h"
#include "uhr.h"
#include "umrechnung.h"
#include "zitat.h"

// Braking at a constant rate from speed v takes v / a seconds, so a * kBremsS is the fastest speed
// that still stops in time. At 3000 mm/min and 500 mm/s² the limits are 50 and 15 mm/s, and 15
// wins.
double jogHoechstMmS(double maxRateMmMin, double beschleunigungMmS2) {
  return std::min(maxRateMmMin / 60.0, beschleunigungMmS2 * TJogGeber::kBremsS);
}

void TJogGeber::taste(size_t achse, int richtung, int64_t jetzt) {
  achse_ = achse;
  richtung_ = richtung < 0 ? -1 : 1;
  bis_ = jetzt + kGedruecktNs;
  amEnde_ = false;
}

// The limits become units from the start, rounded inward, with 1e-6 of slack for a product just
// short of a whole unit. Widening the clamp to rel_ lets an axis outside its travel come back but
// go no farther out. With start 10, max 12, 15000 units given and e = 10000, hi is 20000 and 5000
// remain.
int64_t TJogGeber::kappen(size_t achse, int64_t e) const {
  const TJogAchse& a = achsen_[achse];
  const auto lo = static_cast<int64_t>(std::ceil((a.minMm - a.startMm) * kEinheitenJeMm - 1e-6));
  const auto hi = static_cast<int64_t>(std::floor((a.maxMm - a.startMm) * kEinheitenJeMm + 1e-6));
  return std::clamp(rel_[achse] + e, std::min(lo, rel_[achse]), std::max(hi, rel_[achse])) - rel_[achse];
}

// Books the move in rel_ as given, so it must run once per line that really goes out. Four
// decimals show one unit exactly, and the speed's floor keeps F at 0.6 or more instead of F0.0.
std::string TJogGeber::zeile(size_t achse, int64_t e) {
  rel_[achse] += e;
  const double v = std::max(achsen_[achse].vMaxMmS * anteil_, 0.01);
  char t[96];
  std::snprintf(t, sizeof t, "G1 %c%.4f F%.1f", "XYZ"[achse], static_cast<double>(e) / kEinheitenJeMm, v * 60);
  return t;
}

bool TJogGeber::schritt(size_t achse, int richtung, double mm) {
  if (schritte_.size() >= kSchritteHoechst) return false;
  const int64_t e = kappen(achse, std::llround(mm * kEinheitenJeMm) * (richtung < 0 ? -1 : 1));
  amEnde_ = e == 0;
  if (e == 0) return false;
  schritte_.push_back(zeile(achse, e));
  return true;
}

bool TJogGeber::bereit(int64_t jetzt) const { return !schritte_.empty() || jetzt < bis_ || offen_; }

std::optional<std::string> TJogGeber::naechste(int64_t jetzt, int64_t& weckenNs) {
  weckenNs = 0;
  if (!schritte_.empty()) {
    std::string z = std::move(schritte_.front());
    schritte_.pop_front();
    return z;
  }
  if (jetzt < bis_) {
    const TJogAchse& a = achsen_[achse_];
    const double v = std::max(a.vMaxMmS * anteil_, 1e-3);
    // A line of at least a few steps: one that rounds to no step would be
    // a stop on the path.
    const double mm = std::max(v * static_cast<double>(kStueckNs) / 1e9, kStueckSchritte / a.schritteProMm);
    // At 7.5 mm/s and 100 steps/mm a piece is 0.0375 mm, or 375 units, and lasts 5 ms. At 1 mm/s
    // the two-step minimum makes it 0.02 mm and 20 ms, so vorlauf grows from 60 to 80 ms.
    const int64_t voll = std::max<int64_t>(1, std::llround(mm * kEinheitenJeMm));
    const auto dauer = static_cast<int64_t>(mm / v * 1e9);
    const int64_t vorlauf = std::max(kVorlaufNs, kVorlaufStuecke * dauer);
    if (ende_ - jetzt >= vorlauf) {
      // Wakes at the key's end if that comes first, so that the closing line goes out in time;
      // otherwise just after the lead has shrunk to vorlauf, when the test above lets a piece
      // through.
      weckenNs = std::min(bis_, ende_ - vorlauf + 1);
      return std::nullopt;
    }
    const int64_t e = kappen(achse_, voll * richtung_);
    if (e != 0) {
      // After a pause the clock starts again from jetzt. A piece cut at the limit adds time in
      // proportion: 75 of 375 units add 1 of 5 ms.
      ende_ = std::max(ende_, jetzt) + dauer * std::llabs(e) / voll;
      offen_ = true;
      return zeile(achse_, e);
    }
    // With nothing left to move, the hold is dropped and control falls through to the closing
    // line, which brings the axis to rest at the limit.
    amEnde_ = true;
    bis_ = 0;
  }
  // The key stopped repeating: one empty line, so that the run finds no
  // line ready after it and brings what it holds to rest.
  if (offen_) {
    offen_ = false;
    return std::string();
  }
  return std::nullopt;
}

double TJogGeber::zielMm(size_t achse) const {
  return achsen_[achse].startMm + static_cast<double>(rel_[achse]) / kEinheitenJeMm;
}

namespace {

// The job's lines: the mode line first, then what the pacing gives, on the
// run pass's thread; the keys come from the job's thread.
class TJogQuelle final : public TZeilenQuelle {
 public:
  explicit TJogQuelle(TJogGeber& t) : t_(t) {}

  // Notifying before f runs is enough: the woken thread cannot go on until the lock is free, so it
  // sees f's change. f must not call back into this object, as the mutex is not recursive.
  template <typename F>
  auto mit(F f) {
    std::lock_guard l(mu_);
    cv_.notify_all();
    return f(t_);
  }
  void schliessen() {
    std::lock_guard l(mu_);
    t_.loslassen();
    zu_ = true;
    cv_.notify_all();
  }
  bool naechste(std::string& zeile) override {
    std::unique_lock l(mu_);
    for (;;) {
      if (halt_) return false;
      if (!vorweg_.empty()) {
        zeile = std::move(vorweg_);
        vorweg_.clear();
        return true;
      }
      int64_t wecken = 0;
      if (auto z = t_.naechste(monotonNs(), wecken)) {
        zeile = std::move(*z);
        return true;
      }
      // Tested after the pacing, so that waiting steps and the closing empty line still go out
      // once the source is closed.
      if (zu_) return false;
      // A wake time of 0 means that nothing comes due without a key, so the wait has no limit.
      // After a wake-up, early or not, the loop asks the pacing anew.
      if (wecken == 0)
        cv_.wait(l);
      else
        cv_.wait_for(l, std::chrono::nanoseconds(std::max<int64_t>(wecken - monotonNs(), 0)));
    }
  }
  bool bereit() override {
    std::lock_guard l(mu_);
    return halt_ || zu_ || !vorweg_.empty() || t_.bereit(monotonNs());
  }
  void anhalten() override {
    std::lock_guard l(mu_);
    halt_ = true;
    cv_.notify_all();
  }

 private:
  TJogGeber& t_;
  std::mutex mu_;
  std::condition_variable cv_;
  // Goes out ahead of the first move: millimetres, relative distances, feed per minute and path
  // blending. The numbers zeile() writes rely on these modes.
  std::string vorweg_ = "G21 G91 G94 G64";
  bool zu_ = false, halt_ = false;
};

constexpr double kAnteile[] = {0.1, 0.25, 0.5, 1.0};
constexpr double kSchrittMm[] = {0, 1, 0.1, 0.01};  // 0: continuous

class TJogBeobachter : public TKernBeobachter {
 public:
  TJogBeobachter(TJogQuelle& q, TCtlTasten& tasten, TKernSteuerung& s, const std::array<TJogAchse, 3>& achsen,
                 const std::array<bool, 3>& referenziert, TCtlAusgabe& aus)
      : q_(q), tasten_(tasten), s_(s), achsen_(achsen), referenziert_(referenziert), aus_(aus) {}
  ~TJogBeobachter() override { loeschen(); }

  void warten() override {
    bool gelesen = false;
    while (const auto t = tasten_.lesen()) {
      gelesen = true;
      taste(*t);
    }
    if (gelesen || monotonNs() - gezeigtNs_ > 100'000'000) zeigen();
  }
  void stand(const TKernStand&) override { zeigen(); }
  // The run's notes (a run pass that fell behind the machine): at once.
  void hinweis(long, std::string_view text) override {
    if (aus_.meldungen == nullptr) return;
    loeschen();
    *aus_.meldungen << "ostrelctl: jog: " << text << "\n" << std::flush;
  }
  void zeileAbgelehnt(long, std::string_view meldung) override {
    // "jog:LINE:COLUMN: text": the line numbers mean nothing to the operator.
    std::string t(meldung);
    // Finds the third colon: in "jog:5:3: text" ab goes 3, 5, 7, and the text after it stays. A
    // message with fewer colons is kept whole.
    size_t ab = 0;
    for (int i = 0; i < 3 && ab != std::string::npos; ++i) ab = t.find(':', ab == 0 && i == 0 ? 0 : ab + 1);
    if (ab != std::string::npos) t.erase(0, ab + 1);
    while (!t.empty() && t[0] == ' ') t.erase(0, 1);
    if (t == letzteAblehnung_) return;
    letzteAblehnung_ = t;
    if (aus_.meldungen == nullptr) return;
    loeschen();
    *aus_.meldungen << "ostrelctl: jog: refused: " << t << "\n" << std::flush;
  }
  void loeschen() {
    if (gezeigt_) aus_.fortschritt->strom() << "\r\033[K" << std::flush;
    gezeigt_ = false;
  }

 private:
  void taste(const TTastenDruck& t) {
    int achse = -1, richtung = 1;
    switch (t.taste) {
      case TTaste::Rechts: achse = 0; break;
      case TTaste::Links: achse = 0, richtung = -1; break;
      case TTaste::Hoch: achse = 1; break;
      case TTaste::Runter: achse = 1, richtung = -1; break;
      case TTaste::BildHoch: achse = 2; break;
      case TTaste::BildRunter: achse = 2, richtung = -1; break;
      case TTaste::Esc: if (t.zeichen == '\033') q_.schliessen(); return;
      case TTaste::Enter: return;
      case TTaste::Zeichen: zeichen(t.zeichen); return;
    }
    // The cases that leave achse at -1 have returned, so the index is valid. The message below
    // carries a "jog:0:0: " prefix because zeileAbgelehnt() cuts up to the third colon; its repeat
    // check also keeps a held key from filling the terminal.
    if (!referenziert_[static_cast<size_t>(achse)]) {
      // The run would refuse every line: say it once, before anything is given.
      zeileAbgelehnt(0, std::string("jog:0:0: ") + "XYZ"[achse] + " is not homed: home first");
      return;
    }
    const double mm = kSchrittMm[modus_];
    const int64_t jetzt = monotonNs();
    q_.mit([&](TJogGeber& takt) {
      if (mm == 0)
        takt.taste(static_cast<size_t>(achse), richtung, jetzt);
      else
        takt.schritt(static_cast<size_t>(achse), richtung, mm);
      return 0;
    });
  }
  void zeichen(char c) {
    if (c == 'q' || c == 'Q') {
      q_.schliessen();
    } else if (c >= '0' && c <= '3') {
      // The digit is the index into kSchrittMm. Releasing the key keeps a continuous move from
      // running on in the new mode; steps already queued still run.
      modus_ = static_cast<size_t>(c - '0');
      q_.mit([](TJogGeber& t) { t.loslassen(); return 0; });
    } else if (c == '+' || c == '=' || c == '-') {
      stufe_ = c == '-' ? (stufe_ == 0 ? 0 : stufe_ - 1) : std::min<size_t>(stufe_ + 1, std::size(kAnteile) - 1);
      q_.mit([&](TJogGeber& t) { t.setAnteil(kAnteile[stufe_]); return 0; });
    } else if (c == ' ') {
      q_.mit([](TJogGeber& t) { t.loslassen(); return 0; });
    }
  }
  void zeigen() {
    gezeigtNs_ = monotonNs();
    if (aus_.fortschritt == nullptr) return;
    const TKernSchnappschuss s = s_.schnappschuss();
    const bool ende = q_.mit([](TJogGeber& t) { return t.amEnde(); });
    char t[320];
    char modus[24];
    if (modus_ == 0)
      std::snprintf(modus, sizeof modus, "continuous");
    else
      std::snprintf(modus, sizeof modus, "step %g mm", kSchrittMm[modus_]);
    const auto& w = s.stand.werkMm;
    const auto& m = s.stand.maschineMm;
    std::snprintf(t, sizeof t,
                  "jog %s, speed %d%% (X %.0f mm/min)%s | work X%.3f Y%.3f Z%.3f | machine X%.3f Y%.3f Z%.3f | "
                  "arrows X/Y, PgUp/PgDn Z, 0 continuous, 1/2/3 steps 1/0.1/0.01 mm, +/- speed, q ends",
                  modus, static_cast<int>(kAnteile[stufe_] * 100), achsen_[0].vMaxMmS * kAnteile[stufe_] * 60,
                  ende ? " AT LIMIT" : "", w[0], w[1], w[2], m[0], m[1], m[2]);
    winsize ws{};
    // One column less than the terminal has, so that the line does not wrap: "\r" would return to
    // the start of the last row and leave the rest standing.
    const size_t breite = ::ioctl(STDOUT_FILENO, TIOCGWINSZ, &ws) == 0 && ws.ws_col > 1 ? ws.ws_col - 1u : 79u;
    std::string z = t;
    if (z.size() > breite) z.resize(breite);
    aus_.fortschritt->strom() << "\r" << z << "\033[K" << std::flush;
    gezeigt_ = true;
  }

  TJogQuelle& q_;
  TCtlTasten& tasten_;
  TKernSteuerung& s_;
  const std::array<TJogAchse, 3>& achsen_;
  const std::array<bool, 3> referenziert_;
  TCtlAusgabe& aus_;
  size_t modus_ = 0;
  // Index 2 is 0.5, the same as the pacing's initial anteil_, so nothing has to be set before the
  // first + or -.
  size_t stufe_ = 2;
  bool gezeigt_ = false;
  int64_t gezeigtNs_ = 0;
  std::string letzteAblehnung_;
};

std::string mm3(double v) {
  char t[32];
  std::snprintf(t, sizeof t, "%.3f", v);
  return t;
}

int jogTastenLaufen(TCtlAusgabe& aus) {
  TMaschinenKern& kern = *ctlMaschine();
  TMaschine& m = kern.maschine();
  const TProfil& p = m.profil;
  TCtlTasten tasten(STDIN_FILENO);
  if (!tasten.aktiv()) {
    aus.fehler = "jog --keys needs a terminal on standard input";
    return kCtlFalscherAufruf;
  }
  std::array<TJogAchse, 3> achsen{};
  for (size_t i = 0; i < 3; ++i) {
    const auto& a = p.achsen[i];
    achsen[i] = {schritteZuMm(a, m.stand.schritte[i]), a.wegMinMm, a.wegMaxMm,
                 jogHoechstMmS(a.maxRateMmMin, a.beschleunigungMmS2), a.schritteProMm};
  }
  TJogGeber takt(achsen);
  TJogQuelle quelle(takt);
  TKernSteuerung steuerung;
  TSteuerDienst dienst;
  std::string dienstFehler;
  if (!dienst.starten(steuerSocketPfad(WinIoTreiber()->name(), p.adresse), steuerung, dienstFehler) &&
      aus.meldungen != nullptr)
    *aus.meldungen << "ostrelctl: control socket: " << einzeilig(dienstFehler)
                   << "; the jog runs without outside control\n";
  TAuftrag auftrag;
  auftrag.zeilen = &quelle;
  auftrag.optionen = kern.optionen(m.stand.schritte, 0);
  auftrag.steuerung = &steuerung;
  auftrag.ohneVorschubKorrektur = true;
  auftrag.planFenster = TJogGeber::kPlanFenster;
  TJogBeobachter beobachter(quelle, tasten, steuerung, achsen, m.stand.referenziert, aus);
  const TAuftragErgebnis e = kern.laufen(auftrag, "jog", beobachter);
  beobachter.loeschen();
  dienst.beenden();
  // Reported before the ending is judged, so that a failed or stopped jog gives its position too.
  auto& j = aus.json["jog"];
  j["keys"] = true;
  nlohmann::ordered_json pos;
  std::string zeile = "position:";
  for (size_t i = 0; i < 3; ++i) {
    const double mm = schritteZuMm(p.achsen[i], m.stand.schritte[i]);
    pos[std::string(1, "XYZ"[i])] = std::round(mm * 1000) / 1000;
    zeile += std::string(" ") + "XYZ"[i] + "=" + mm3(mm);
  }
  j["position_mm"] = pos;
  aus.zeilen.push_back("jog: ended");
  aus.zeilen.push_back(zeile + " mm");
  if (e.ende == TKernZustand::Fehler) {
    aus.fehler = e.fehler;
    return kCtlNichtVerfuegbar;
  }
  if (e.ende == TKernZustand::Angehalten) {
    aus.fehler = "the reference input stopped the jog; the position is exact";
    return kCtlSchalter;
  }
  return kCtlOk;
}

}  // namespace

// Checks without moving anything; an empty result with fehler set means refused. The jog itself
// starts when the returned function is called.
TCtlLauf ctlJogTastenPruefen(const TCtlAufruf& a, std::string& fehler) {
  if (!a.operanden.empty()) {
    fehler = "jog --keys takes no operand (the keys choose the axis)";
    return {};
  }
  for (const auto& [name, wert] : a.optionen)
    if (name != "keys" || !wert.empty()) {
      fehler = "jog --keys takes no other option, not " + zitat("--" + name);
      return {};
    }
  if (!ctlBrauchtProfil(a, fehler)) return {};
  return [](TCtlAusgabe& aus) { return jogTastenLaufen(aus); };
}
