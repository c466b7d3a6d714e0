#pragma once
// What the window's tests share: the real port library on the simulated
// card with the scripted counter, and a helper that answers the modal
// message boxes the window shows.

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QTimer>
#include <memory>
#include <string>
#include <vector>

#include "fenster_meldung.h"
#include "lpt_echtzeit.h"
#include "lpt_treiber.h"
#include "lpt_zaehler.h"
#include "ostrel_main.h"
#include "sim_karte.h"
#include "treiber_sim.h"
#include "zeko_lpt.h"
#include "skript_zaehler.h"

// Answers every modal message box that comes up while it lives: notes its
// caption, text and icon and clicks OK. Its timer runs only inside event
// loops, that is inside the boxes' own loops and in waits of the test.
class TBoxBeantworter {
 public:
  struct Box {
    QString titel;
    QString text;
    QMessageBox::Icon icon;
  };

  TBoxBeantworter() {
    QObject::connect(&timer_, &QTimer::timeout, &timer_, [this] { beantworten(); });
    timer_.start(5);
  }

  std::vector<Box> boxen;

 private:
  void beantworten() {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    if (box == nullptr || !box->isVisible()) return;
    boxen.push_back({box->windowTitle(), box->text(), box->icon()});
    if (QAbstractButton* ok = box->button(QMessageBox::Ok))
      ok->click();
    else
      box->reject();
  }

  QTimer timer_;
};

// The process-wide state the window runs on: driver, counter, messages.
// Built before a TMainForm, torn down after it.
class TSimUmgebung {
 public:
  static constexpr int64_t kFrequenz = 100'000;

  explicit TSimUmgebung(const sim::TSimEinstellungen& e = {}) : karte(std::make_shared<sim::TSimKarte>(e)) {
    lptExit();
    WinIoSetTreiber(std::make_unique<TSimTreiber>(karte));
    lptSetZaehler(&zaehler);
    lptSetEchtzeitWahl(TEchtzeitWahl::Unveraendert);
    lptFlags = {};
    fensterMeldungenAnbinden();
    karte->setUhr([this] { return zaehler.stand(); });
    karte->protokollieren(true);
  }

  ~TSimUmgebung() {
    lptExit();
    WinIoSetTreiber(nullptr);
    lptSetZaehler(nullptr);
    fensterMeldungenLoesen();
  }

  TSimUmgebung(const TSimUmgebung&) = delete;
  TSimUmgebung& operator=(const TSimUmgebung&) = delete;

  int64_t position(sim::TAchse a) const { return karte->maschine().position(a); }

  // Register writes to one port, in order.
  std::vector<uint8_t> schreibwerte(uint16_t port) const {
    std::vector<uint8_t> w;
    for (const sim::TZugriff& z : karte->protokoll())
      if (z.art == sim::TZugriff::Art::Schreiben && z.port == port) w.push_back(z.wert);
    return w;
  }

  TSkriptZaehler zaehler{kFrequenz};
  std::shared_ptr<sim::TSimKarte> karte;
  TBoxBeantworter beantworter;
  std::vector<TBoxBeantworter::Box>& boxen = beantworter.boxen;  // the boxes answered so far
};
