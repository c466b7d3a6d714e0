/*
 * Runs Execute once on its own thread, with real-time setup around it when the last priority set
 * was Zeitkritisch; destruction joins.
 */
#include "lpt_thread.h"

#include "lpt_echtzeit.h"

TArbeitsThread::~TArbeitsThread() { WaitFor(); }

void TArbeitsThread::Resume() {
  if (thread_.joinable()) return;
  thread_ = std::thread([this] {
    const bool zeitkritisch = prioritaet_ == TThreadPrioritaet::Zeitkritisch;
    if (zeitkritisch) lptEchtzeitEinrichten();
    Execute();
    if (zeitkritisch) lptEchtzeitBeenden();
  });
}

void TArbeitsThread::WaitFor() {
  if (thread_.joinable()) thread_.join();
}
