#pragma once
// A recording back end: it passes every access on to the back end it wraps
// and, on each data-register write that raises or lowers the X clock line
// (the benchmark's moves lead with X, so that is one edge each per cycle),
// stores the counter (lptZaehlerStempel) into arrays allocated beforehand. So
// the step loop runs unchanged, and the recording costs one counter reading
// per edge and no allocation.
//
// The counter is read before the write is passed on: an edge's time is the
// moment the step loop issued it.

#include <sched.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "port_treiber.h"

// What the thread that made the accesses of one recording had.
struct TThreadLage {
  int politik = -1;  // SCHED_OTHER, SCHED_FIFO, ...
  int prioritaet = 0;
  int nice = 0;
  int cpu = -1;
  bool gepinnt = false;  // allowed on exactly one CPU
  std::string text() const;
};

class TAufnahmeTreiber final : public TPortTreiber {
 public:
  explicit TAufnahmeTreiber(std::unique_ptr<TPortTreiber> innen) : innen_(std::move(innen)) {}

  // Room for this many edges of each kind; allocated and touched now.
  void reservieren(size_t kanten);
  // Forgets the recording; the next access also notes its thread's state.
  void leeren();

  const std::vector<int64_t>& steigend() const { return steigend_; }
  const std::vector<int64_t>& fallend() const { return fallend_; }
  uint64_t zugriffe() const { return zugriffe_; }
  uint64_t verworfen() const { return verworfen_; }  // edges beyond the room
  const TThreadLage& lage() const { return lage_; }

  const char* name() const override { return innen_->name(); }
  bool starten(std::string& grund) override { return innen_->starten(grund); }
  void beenden() override { innen_->beenden(); }
  bool waehleBasis(uint16_t basis, std::string& grund) override;
  void keineBasis() override { innen_->keineBasis(); }
  bool lesen(uint16_t port, uint8_t& wert) override;
  bool schreiben(uint16_t port, uint8_t wert) override;

 private:
  void merken(std::vector<int64_t>& ziel);

  std::unique_ptr<TPortTreiber> innen_;
  uint16_t daten_ = 0;
  uint8_t letzterWert_ = 0;
  std::vector<int64_t> steigend_, fallend_;
  uint64_t zugriffe_ = 0;
  uint64_t verworfen_ = 0;
  bool lageOffen_ = true;
  TThreadLage lage_;
};
