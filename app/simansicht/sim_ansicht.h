#pragma once
// The simulator view: the simulated machine as it runs, refreshed 60 times
// a second from the shared record. Positions, travel, switches and pin
// levels, outputs, data lines, step rates, the rate over the last move and
// the path travelled (from the positions as polled);
// the switches, E1 and pin 15 can be pressed with the mouse.
//
// Each refresh shows the newest published state; nothing queues up, so the
// picture is never more than one frame behind the machine.

#include <QCheckBox>
#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <QWidget>
#include <array>
#include <memory>

#include "ansicht_quelle.h"
#include "ansicht_verlauf.h"
#include "widgets/bahn_bild.h"
#include "widgets/leuchte.h"
#include "widgets/raten_kurve.h"
#include "widgets/weg_balken.h"

inline constexpr int kAuffrischMs = 16;

class TSimAnsicht : public QWidget {
 public:
  explicit TSimAnsicht(std::unique_ptr<TAnsichtQuelle> quelle, QWidget* parent = nullptr);
  // Lets go of every input held here.
  ~TSimAnsicht() override;

  // One refresh, as the timer does it.
  void auffrischen();

 private:
  struct Hand {
    QPushButton* druecken = nullptr;
    QCheckBox* halten = nullptr;
    bool maus = false;  // the mouse holds the button down
    bool gedrueckt() const { return maus || halten->isChecked(); }
  };
  struct AchsZeile {
    QLabel* position;
    TWegBalken* balken;
    QLabel* rate;
    TLeuchte* schalter;
    QLabel* schalterText;
    QLabel* pin;
    QLabel* verloren;
  };
  struct EingangsZeile {
    TLeuchte* pegel;
    QLabel* text;
  };
  struct AusgangsZeile {
    TLeuchte* pegel;
    QLabel* text;
  };

  QWidget* achsenBauen();
  QWidget* eingaengeBauen();
  QWidget* ausgaengeBauen();
  QWidget* datenBauen();
  void handVerbinden(sim::THandeingabe e, QPushButton* knopf, QCheckBox* halten);
  void handSchreiben(sim::THandeingabe e);
  void neueMaschine(const sim::TSimAbbild& a);
  void zustandLesen(const sim::TSimAbbild& a);
  void zeigen(const sim::TSimAbbild& a);
  void bedienbar(bool ja);

  std::unique_ptr<TAnsichtQuelle> quelle_;
  QTimer takt_;
  QLabel* lage_ = nullptr;
  std::array<AchsZeile, 3> achsen_{};
  std::array<EingangsZeile, 2> eingaenge_{};  // E1, pin 15
  std::array<AusgangsZeile, 4> ausgaenge_{};  // pins 1, 14, 16, 17
  std::array<TLeuchte*, 8> daten_{};
  std::array<Hand, sim::kHandeingaben> hand_{};
  TRatenKurve* kurve_ = nullptr;
  TBahnBild* bahn_ = nullptr;

  uint64_t kennzahl_ = 0;
  QString programm_;  // of the writer, read while it runs
  bool handNachtragen_ = false;  // to press what is held here once the new machine is ready
  uint64_t probenAb_ = 0;
  uint64_t verloren_ = 0;
  int64_t tickProSekunde_ = 1'000'000'000;
  sim::TSimZustand zustand_;
  TFahrtVerlauf verlauf_{1'000'000'000};
  std::vector<sim::TSimProbe> proben_;
};
