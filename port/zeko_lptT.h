#pragma once
// zeko_lptT: the motion worker. One per motion command: the launcher fills
// the job, starts the thread and polls fertig until the job is done.

#include <atomic>
#include <cstdint>

#include "lpt_thread.h"

struct TlptBahnAuftrag;

struct TFahrtAuftrag {
  char achse = 0;          // reference run: axis letter
  int32_t offset = 0;      // reference run: offset steps
  int32_t xSchritte = 0;   // vector move
  int32_t ySchritte = 0;
  int32_t zSchritte = 0;
  int32_t startFreq = 0;
  int32_t arbeitsFreq = 0;  // vector move: working rate; reference run: reference rate
  int32_t rampenLaenge = 0;
  bool istVektorfahrt = false;
  TlptBahnAuftrag* bahn = nullptr;  // a path move: runs instead of the two above
  std::atomic<bool> fertig{false};  // set by the worker, polled by the launcher
};

class TlptT final : public TArbeitsThread {
 public:
  TlptT() = default;
  ~TlptT() override;  // joins: Execute must not outlive the job

  TFahrtAuftrag FahrtAuftrag;

 protected:
  void Execute() override;
};
