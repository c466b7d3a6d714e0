#include "fahrt_sperre.h"

#include <QApplication>
#include <QCloseEvent>
#include <QKeyEvent>
#include <QWidget>

#include "abbruch_signale.h"
#include "lpt_abbruch.h"
#include "lpt_fortschritt.h"

namespace {

// Everything the operator can do to the window with mouse, keyboard, touch,
// pen or a drop; QInputEvent covers most, the rest carry text or a
// shortcut of their own.
bool eingabe(const QEvent* e) {
  if (e->isInputEvent()) return true;
  switch (e->type()) {
    case QEvent::Shortcut:
    case QEvent::InputMethod:
    case QEvent::DragEnter:
    case QEvent::DragMove:
    case QEvent::DragLeave:
    case QEvent::Drop:
    case QEvent::Gesture:
    case QEvent::GestureOverride:
      return true;
    default:
      return false;
  }
}

}  // namespace

TFahrtSperre::TFahrtSperre(QWidget* fenster) : fenster_(fenster) {}

TFahrtSperre::~TFahrtSperre() { entsperren(); }

void TFahrtSperre::ausfuehren(const std::function<void()>& befehl) {
  if (laeuft_) return;
  laeuft_ = true;
  lptSetBeobachter([this] { warten(); });
  try {
    befehl();
  } catch (...) {
    lptSetBeobachter(nullptr);
    entsperren();
    laeuft_ = false;
    throw;
  }
  lptSetBeobachter(nullptr);
  // What came in since the last look, or during a move too short for one,
  // is still input made during the move.
  sperren();
  QCoreApplication::processEvents();
  entsperren();
  laeuft_ = false;
  // The window is usable again; a signal's abort stays, the program is
  // ending.
  if (abgebrochen_ && abbruchSignal() == 0) lptAbbruchZuruecksetzen();
  abgebrochen_ = false;
  if (schliessen_) {
    schliessen_ = false;
    fenster_->close();
  }
}

void TFahrtSperre::durchlassen(QWidget* steuerelement) { durchlass_.push_back(steuerelement); }

bool TFahrtSperre::durchgelassen(const QObject* objekt, const QEvent* ereignis) const {
  if (durchlass_.empty()) return false;
  if (objekt->isWindowType()) {
    // A top-level window hands its input on to the widget it is for, which
    // is asked here again. A press or a turn of the wheel gives that widget
    // the focus on its way, before it is asked: it passes only when it is
    // for a control let through.
    const QEvent::Type t = ereignis->type();
    if (t != QEvent::MouseButtonPress && t != QEvent::MouseButtonDblClick && t != QEvent::Wheel) return true;
    QWidget* ziel = QApplication::activePopupWidget();
    if (ziel == nullptr)
      ziel = QApplication::widgetAt(static_cast<const QSinglePointEvent*>(ereignis)->globalPosition().toPoint());
    return ziel != nullptr && durchgelassen(ziel, ereignis);
  }
  // Up through the parents, across popup windows (a combo box's list).
  for (const QObject* o = objekt; o != nullptr; o = o->parent())
    for (const QWidget* w : durchlass_)
      if (o == w) return true;
  return false;
}

void TFahrtSperre::warten() {
  sperren();
  QCoreApplication::processEvents();
}

void TFahrtSperre::sperren() {
  if (gesperrt_) return;
  gesperrt_ = true;
  qApp->installEventFilter(this);
  QApplication::setOverrideCursor(Qt::WaitCursor);
}

void TFahrtSperre::entsperren() {
  if (!gesperrt_) return;
  gesperrt_ = false;
  qApp->removeEventFilter(this);
  QApplication::restoreOverrideCursor();
}

void TFahrtSperre::abbrechen() {
  // A second request while the first decelerates is an abort (lptStoppen).
  if (bremsen_)
    lptStoppen();
  else
    lptAbbrechen();
  abgebrochen_ = true;
}

bool TFahrtSperre::eventFilter(QObject* objekt, QEvent* ereignis) {
  if (objekt == fenster_ && ereignis->type() == QEvent::Close) {
    // Not now: the worker still uses the driver that closing shuts.
    ereignis->ignore();
    abbrechen();
    schliessen_ = true;
    return true;
  }
  if (!eingabe(ereignis)) return false;
  if (ereignis->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(ereignis)->key() == Qt::Key_Escape) {
    abbrechen();
    return true;
  }
  return !durchgelassen(objekt, ereignis);
}
