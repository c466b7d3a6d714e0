#include "lpt_thread.h"

#include "lpt_echtzeit.h"

TArbeitsThread::~TArbeitsThread() { WaitFor(); }

void TArbeitsThread::Resume() {
  if (thread_.joinable()) return;
  thread_ = std::thread([this] {
    if (prioritaet_ == TThreadPrioritaet::Zeitkritisch) lptEchtzeitEinrichten();
    Execute();
  });
}

void TArbeitsThread::WaitFor() {
  if (thread_.joinable()) thread_.join();
}
