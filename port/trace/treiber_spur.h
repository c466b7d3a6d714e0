#pragma once
// Back end "trace": wraps any other back end and records every change of the
// traced port's registers as a Value Change Dump (spur_vcd.h), on every
// driver alike.
//
// The step loop must not feel it. An access that leaves its register as it
// was last recorded costs one comparison; a change costs a time stamp from
// the counter seam and a push into a lock-free ring (spur_ring.h). A writer
// thread of its own empties the ring and writes the file. Memory is bounded
// by the ring: when the writer falls behind and the ring is full, changes
// are dropped and counted, never waited for. The dump then shows x on every
// wire from the first dropped change until each register is seen again,
// says so in its closing comment, and the driver's stop says so once through
// lptMeldung.
//
// The trace covers one driver session: time 0 is the start (InitializeWinIo),
// and the stop (ShutdownWinIo) writes the end and closes the file. A later
// start runs the inner back end untraced.

#include <atomic>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "port_treiber.h"
#include "spur_ring.h"
#include "spur_vcd.h"

class TSpurTreiber final : public TPortTreiber {
 public:
  // Ring slots: 2^20 (16 MiB) hold about three seconds of the busiest move
  // should the writer stall.
  static constexpr size_t kRingKapazitaet = size_t{1} << 20;

  // Opens (creates or truncates) datei for the trace. On failure returns
  // nullptr and says why in fehler. kommentar (one line) goes into the
  // header, e.g. the driver's reason.
  // - A symbolic link as datei is refused, never followed: in a directory
  //   others may write to (/tmp) it could lead the trace onto any file the
  //   user (root) may write.
  // - A file that is one of eingaben (the program's inputs, such as the run
  //   file) is refused before anything of it is cut.
  // - A FIFO waits for its reader; lptAbbrechen ends the wait (fehler then
  //   says so).
  static std::unique_ptr<TSpurTreiber> oeffnen(std::unique_ptr<TPortTreiber> innen, const std::string& datei,
                                               std::string kommentar, std::string& fehler,
                                               size_t ringKapazitaet = kRingKapazitaet,
                                               const std::vector<std::string>& eingaben = {});
  ~TSpurTreiber() override;

  const char* name() const override { return innen_->name(); }
  bool starten(std::string& grund) override;
  void beenden() override;
  bool waehleBasis(uint16_t basis, std::string& grund) override;
  void keineBasis() override {
    innen_->keineBasis();
    basisGewaehlt_ = false;
  }
  bool lesen(uint16_t port, uint8_t& wert) override;
  bool schreiben(uint16_t port, uint8_t wert) override;

  TPortTreiber& innen() { return *innen_; }
  const std::string& datei() const { return datei_; }
  // errno of a write that failed (disk full, file size limit, reader gone),
  // known once the trace is closed; 0 when the whole trace was written.
  int schreibFehler() const { return schreibFehler_; }

  // --- test aids ---
  // A held writer takes nothing from the ring, so that it fills up.
  void schreiberHalten(bool halten) { halten_.store(halten, std::memory_order_relaxed); }
  size_t ringKapazitaet() const { return ring_.kapazitaet(); }
  bool ringLeer() const { return ring_.leer(); }

 private:
  TSpurTreiber(std::unique_ptr<TPortTreiber> innen, std::FILE* f, std::string datei, std::string kommentar,
               size_t ringKapazitaet);
  void merken(uint16_t port, uint8_t wert);
  // Pushes e, after the mark of a gap when changes were dropped before it.
  bool ablegen(const TSpurEreignis& e);
  void schreiberLauf();
  // Stops the writer and closes the file. zeit: the end of the record.
  void abschliessen(int64_t zeit, bool melden);

  std::unique_ptr<TPortTreiber> innen_;
  std::FILE* datei_f_;
  std::string datei_;
  std::string kommentar_;
  TSpurRing<TSpurEreignis> ring_;
  std::unique_ptr<TVcdSchreiber> vcd_;
  std::thread schreiber_;
  std::atomic<bool> stop_{false};
  std::atomic<bool> halten_{false};

  // Producer side: whichever thread accesses the port, one at a time.
  enum class TZustand { Bereit, Laeuft, Beendet } zustand_ = TZustand::Bereit;
  bool basisGewaehlt_ = false;
  uint16_t basis_ = 0;
  int16_t letzter_[3] = {-1, -1, -1};  // last recorded value per register, -1: none
  uint32_t verloren_ = 0;              // dropped since the last successful push
  int64_t lueckeAb_ = 0;               // stamp of the first of those
  int64_t letzteZeit_ = 0;             // stamp of the last recorded change
  int schreibFehler_ = 0;
};
