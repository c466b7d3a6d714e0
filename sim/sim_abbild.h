#pragma once
// The simulated machine as another process sees it: one fixed-size record,
// meant for shared memory, with one writer (the simulated card, on whichever
// thread drives it) and any number of readers (the simulator view).
//
// Lock-free and bounded on both sides; the writer never waits for a reader:
// - The state sits under a sequence counter that is odd while the writer
//   changes it. A reader copies the fields and keeps the copy only when the
//   counter was even and had not moved, so it never sees a mix of two
//   states.
// - Step samples go into a ring the writer overwrites at will. A reader
//   drops the entries that were overwritten while it read them.
// - The viewer's hand inputs go the other way, a bit each in one byte that
//   the card loads on every status read.
//
// Every field is a lock-free std::atomic. Lock-free atomics are address-free,
// so one object mapped at different addresses in two processes works; and a
// zero-filled Tafel is already a valid record (every field 0), so no
// constructor ever has to run on shared memory. A record of the previous
// writer left behind is set up afresh field by field (TSimSpiegel).

#include <array>
#include <atomic>
#include <cstdint>
#include <vector>

#include "sim_maschine.h"

namespace sim {

static_assert(std::atomic<uint8_t>::is_always_lock_free);
static_assert(std::atomic<uint32_t>::is_always_lock_free);
static_assert(std::atomic<int64_t>::is_always_lock_free);
static_assert(std::atomic<uint64_t>::is_always_lock_free);

inline constexpr uint32_t kAbbildKennung = 0x4D49534F;  // "OSIM"
inline constexpr uint32_t kAbbildVersion = 1;
inline constexpr uint64_t kProbenPlaetze = 16384;  // a power of two
static_assert((kProbenPlaetze & (kProbenPlaetze - 1)) == 0);

// The state in one piece, as the writer publishes it and a reader gets it.
// Times are in the writer's ticks (TSimAbbild::tickProSekunde).
struct TSimZustand {
  std::array<int64_t, 3> position{};
  std::array<uint64_t, 3> schritte{};
  std::array<int64_t, 3> letzterSchritt{};  // time of the axis's last step
  std::array<int64_t, 3> intervall{};       // between its last two steps; 0 before the second
  std::array<uint64_t, 3> verloren{};       // clock edges lost against an end stop
  uint8_t daten = 0;                        // data register: D0 .. D7 on pins 2 .. 9
  uint8_t steuer = 0;                       // control register
  uint8_t status = 0;                       // status register as the port presents it
  uint8_t gedrueckt = 0;                    // bit per axis: its switch is pressed
  bool operator==(const TSimZustand&) const = default;
};

// One recorded step of one axis: when, and the axis's step count after it.
struct TSimProbe {
  int64_t zeit;
  TAchse achse;
  uint64_t schritte;
  bool operator==(const TSimProbe&) const = default;
};

struct TSimAbbild {
  // --- Description: set while kennung is 0, fixed while it is kAbbildKennung.
  std::atomic<uint32_t> kennung;
  std::atomic<uint32_t> version;
  std::atomic<uint32_t> groesse;        // sizeof(TSimAbbild) of the writer
  std::atomic<int32_t> schreiberPid;
  std::atomic<uint64_t> sitzung;        // counts the writers this record has had
  std::atomic<uint32_t> beendet;        // 1 once the writer has let go
  std::atomic<int64_t> tickProSekunde;  // of every time in here
  std::atomic<uint32_t> basis;
  std::atomic<uint8_t> verdrahtung;     // TVerdrahtung
  std::atomic<uint8_t> polaritaet;      // TPolaritaet
  std::atomic<uint8_t> e1Ruhe;          // the level E1 has unless pressed by hand
  std::atomic<uint8_t> pin15Ruhe;
  std::array<std::atomic<int64_t>, 3> schalterPos;  // switch pressed at or below
  std::array<std::atomic<int64_t>, 3> startPos;
  std::array<std::atomic<int64_t>, 3> grenzeMin;  // end stops; kOhneGrenzeUnten/Oben: none
  std::array<std::atomic<int64_t>, 3> grenzeMax;

  // --- State, under the sequence counter.
  alignas(64) std::atomic<uint64_t> folge;
  std::array<std::atomic<int64_t>, 3> position;
  std::array<std::atomic<uint64_t>, 3> schritte;
  std::array<std::atomic<int64_t>, 3> letzterSchritt;
  std::array<std::atomic<int64_t>, 3> intervall;
  std::array<std::atomic<uint64_t>, 3> verloren;
  std::atomic<uint8_t> daten;
  std::atomic<uint8_t> steuer;
  std::atomic<uint8_t> status;
  std::atomic<uint8_t> gedrueckt;

  // --- Hand inputs, written by the viewer: bit 1 << THandeingabe set while
  // that input is pressed. One byte, so that a status read costs one load.
  alignas(64) std::atomic<uint8_t> hand;

  // --- Step samples. Entry i lives in place i % kProbenPlaetze; beginn
  // counts the entries the writer has started, kopf those it has finished.
  alignas(64) std::atomic<uint64_t> beginn;
  std::atomic<uint64_t> kopf;
  struct Platz {
    std::atomic<int64_t> zeit;
    std::atomic<uint64_t> wert;  // axis in the top two bits, step count below
  };
  alignas(64) std::array<Platz, kProbenPlaetze> proben;
};

// --- writer side (one writer at a time) ---
void simZustandSchreiben(TSimAbbild& a, const TSimZustand& z);
void simProbeSchreiben(TSimAbbild& a, const TSimProbe& p);

// --- reader side ---
// Copies a state that the writer published whole. False when the writer was
// busy on every one of the tries (z is then unchanged).
bool simZustandLesen(const TSimAbbild& a, TSimZustand& z, int versuche = 1000);

// Appends the samples from number ab on to aus and returns the number to go
// on from. Samples the writer overwrote before they were read, and any with
// no valid axis, are skipped and counted in verloren.
uint64_t simProbenLesen(const TSimAbbild& a, uint64_t ab, std::vector<TSimProbe>& aus, uint64_t& verloren);

// The hand inputs as the viewer sets them.
void simHandSetzen(TSimAbbild& a, THandeingabe e, bool gedrueckt);
bool simHand(const TSimAbbild& a, THandeingabe e);

}  // namespace sim
