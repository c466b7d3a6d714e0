#pragma once
// The window while one of its motion commands runs.
//
// The launch functions wait for their worker in 10 ms steps. After each step
// the lock lets the window's event loop run once: the window stays drawn, and
// timers and the signal notifier go on. An event filter meanwhile throws away
// every mouse and keyboard event, so no click or key made during a move
// reaches a handler, then or later, and no handler runs while another waits.
// The cursor shows busy.
//
// Two inputs act during a move, and both end it the way a signal does
// (lptAbbrechen): at its next cycle with the clock lines low, a reference run
// skipping its remaining stages. Esc does only that. Closing the window does
// that and closes it once the command has returned.
//
// In machine mode (bremsen) both ask for a stop that decelerates instead
// (lptStoppen): a path move slows down along its path to rest and a vector
// move along its ramp, keeping the position sure; a second Esc or close
// during that deceleration stops at once.
//
// Controls made to act on a running command (machine mode's hold and
// overrides) are let through: the mouse and the keys they get, and those of
// their own parts and popups, Esc excepted. Nothing else is.

#include <QObject>
#include <functional>
#include <vector>

class QEvent;
class QWidget;

class TFahrtSperre final : public QObject {
 public:
  // fenster: the window whose closing is answered; it outlives the lock.
  explicit TFahrtSperre(QWidget* fenster);
  ~TFahrtSperre() override;
  TFahrtSperre(const TFahrtSperre&) = delete;
  TFahrtSperre& operator=(const TFahrtSperre&) = delete;

  // Runs a command that starts moves and returns when it has. Input that
  // arrived meanwhile is dropped before it returns. An abort that Esc or the
  // close asked for ends with the command; one a signal asked for stays. A
  // command asked for while another runs is dropped.
  void ausfuehren(const std::function<void()>& befehl);

  bool laeuft() const { return laeuft_; }

  // A control whose input passes while a command runs (it must outlive the
  // lock, as the window's children do).
  void durchlassen(QWidget* steuerelement);

  // Esc and the close decelerate first (machine mode), see above.
  void setBremsen(bool an) { bremsen_ = an; }

  // The launch wait's observer: after each of its sleeps. A command that
  // installs its own observer (a program run) calls it from there.
  void warten();

 protected:
  bool eventFilter(QObject* objekt, QEvent* ereignis) override;

 private:
  void sperren();
  void entsperren();
  void abbrechen();

  bool durchgelassen(const QObject* objekt, const QEvent* ereignis) const;

  QWidget* fenster_;
  std::vector<QWidget*> durchlass_;
  bool laeuft_ = false;
  bool gesperrt_ = false;     // the filter is installed and the cursor busy
  bool abgebrochen_ = false;  // Esc or the close asked for the abort
  bool schliessen_ = false;   // the window was asked to close
  bool bremsen_ = false;      // a stop decelerates first
};
