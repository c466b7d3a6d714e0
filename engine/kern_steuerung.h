#pragma once
// Live control of a running job: what a presentation (the terminal's keys,
// the control socket, the grbl server, the window's buttons) asks of the
// motion while it runs, and the latest figures it reads back. Any thread may
// ask and read; the job's own thread and its motion worker take the requests.
//
// Requests are levels, not events: hold stays held until resume, an override
// stays until changed. The motion decides how to follow them within the
// axes' limits (a hold decelerates along the path, an override replans what
// is not yet run); the control block only carries them.

#include <atomic>
#include <cstdint>
#include <mutex>

#include "kern_beobachter.h"

// How the motion stands with respect to a hold.
enum class TKernHalt : uint8_t {
  Keiner,     // running as planned (or at rest between moves)
  Bremst,     // a hold was asked: decelerating along the path
  Gehalten,   // held at rest on the path; resume goes on from here
};

// What a reader gets: the observer's last figures and the live requests.
struct TKernSchnappschuss {
  bool aktiv = false;  // a job runs (between its start and its end)
  TKernZustand zustand = TKernZustand::Fertig;
  TKernHalt halt = TKernHalt::Keiner;
  TKernStand stand;
  int vorschubProzent = 100;
  int eilgangProzent = 100;
  // A job fed line by line is at rest with all its lines done, waiting for
  // the next one (a sender's server shows it idle).
  bool wartetAufZeile = false;
};

class TKernSteuerung {
 public:
  // Feed override, clamped to 1-200 %; rapid override: 25, 50 or 100 %
  // (any other value takes the next one below, at least 25).
  static constexpr int kVorschubMin = 1, kVorschubMax = 200;
  static int eilgangStufe(int prozent) { return prozent >= 100 ? 100 : prozent >= 50 ? 50 : 25; }

  void halten() { halten_.store(true); }
  void fortsetzen() { halten_.store(false); }
  // A category 1 stop: decelerate along the path, then end the job as an
  // abort does (line, exact position, the program's outputs off).
  void stoppen() { stoppen_.store(true); }
  void setVorschub(int prozent) {
    vorschub_.store(prozent < kVorschubMin ? kVorschubMin : prozent > kVorschubMax ? kVorschubMax : prozent);
  }
  void setEilgang(int prozent) { eilgang_.store(eilgangStufe(prozent)); }

  bool haltGewuenscht() const { return halten_.load(); }
  bool stoppGewuenscht() const { return stoppen_.load(); }
  int vorschubProzent() const { return vorschub_.load(); }
  int eilgangProzent() const { return eilgang_.load(); }

  // The job's side: where it stands, told as it happens.
  void setHalt(TKernHalt h) { halt_.store(h); }
  void setWartetAufZeile(bool w) { wartet_.store(w); }
  void melden(TKernZustand z, bool aktiv) {
    std::lock_guard<std::mutex> l(m_);
    zustand_ = z;
    aktiv_ = aktiv;
  }
  void melden(const TKernStand& s) {
    std::lock_guard<std::mutex> l(m_);
    stand_ = s;
  }
  // A new job starts with no hold and no stop asked; overrides stay.
  void neuerAuftrag() {
    halten_.store(false);
    stoppen_.store(false);
    halt_.store(TKernHalt::Keiner);
    wartet_.store(false);
  }

  TKernSchnappschuss schnappschuss() const {
    TKernSchnappschuss s;
    {
      std::lock_guard<std::mutex> l(m_);
      s.aktiv = aktiv_;
      s.zustand = zustand_;
      s.stand = stand_;
    }
    s.halt = halt_.load();
    s.vorschubProzent = vorschub_.load();
    s.eilgangProzent = eilgang_.load();
    s.wartetAufZeile = wartet_.load();
    return s;
  }

 private:
  std::atomic<bool> halten_{false}, stoppen_{false}, wartet_{false};
  std::atomic<int> vorschub_{100}, eilgang_{100};
  std::atomic<TKernHalt> halt_{TKernHalt::Keiner};
  mutable std::mutex m_;
  bool aktiv_ = false;
  TKernZustand zustand_ = TKernZustand::Fertig;
  TKernStand stand_;
};
