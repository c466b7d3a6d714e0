#pragma once
// What one cycle of the step loop costs when no wait holds it up, and what
// one register access costs on a back end. The cycle runs with a counter
// that says every wait is over at its first look, so only the work is left:
// the port accesses, the counter readings and the loop itself.

#include <cstdint>
#include <string>

// Port accesses of one X-only cycle: direction and clock (a read and a write
// each), 30 reads for the reference check, three clock clears (a read and a
// write each).
inline constexpr int kZyklusLesen = 35;
inline constexpr int kZyklusSchreiben = 5;

struct TZyklusKosten {
  double zugriffeProSchritt = 0;  // counted on the back end
  double lesungenProZyklus = 0;   // counter readings
  double nsProZyklus = 0;         // without the counter readings' own cost
  double nsProLesung = 0;         // one reading of the monotonic counter
  double nsGesamt() const { return nsProZyklus + lesungenProZyklus * nsProLesung; }
};

// Runs n cycles of an X-only move at 64000 steps/s with the waits taken out,
// on the back end installed now (started, port selected). Counter readings
// go to a stand-in for the duration; the monotonic counter is back after.
// Not inlined, so that callgrind can count exactly this.
extern "C" void schrittzeitKostenLauf(uint32_t n);

// Times n cycles on the installed back end and one counter reading;
// zugriffeProSchritt is left to the caller, who knows the back end.
TZyklusKosten zyklusKostenMessen(uint32_t n);

struct TZugriffsKosten {
  double lesenNs = 0, schreibenNs = 0;
  double zyklusPortNs() const { return kZyklusLesen * lesenNs + kZyklusSchreiben * schreibenNs; }
};

// Times n reads of the status register and n writes of 0 to the data
// register of the selected port (0 leaves every step and direction line
// low, as selecting the port did).
TZugriffsKosten zugriffsKostenMessen(uint32_t n);

// The highest step rate whose half period still holds a cycle's work:
// the loop waits half a period after the reference check and then waits out
// the period from the cycle's start, so the period holds while the work of
// the cycle (port accesses, counter readings, loop) is at most half of it.
double hoechsteRate(double zyklusNs);

// Runs this program under callgrind in its --cost-only mode and returns the
// instructions of schrittzeitKostenLauf per cycle; 0 with grund set when it
// cannot.
double callgrindInstruktionen(const std::string& programm, uint32_t n, bool spur, std::string& grund);
