#pragma once
// The machine view. Without a profile (step mode) it is the simulator view:
// the simulated machine as it runs, refreshed 60 times a second from the
// shared record. Positions, travel, switches and pin levels, outputs, data
// lines, step rates, the rate over the last move and the path travelled
// (from the positions as polled); the switches, E1 and pin 15 can be
// pressed with the mouse.
//
// With a machine (TMaschinenAnbindung: a profile and the sockets of its
// port) it shows the job running there, real or simulated, as read from
// its control socket every kStatusMs: state, line, work and machine
// position in mm, feed and overrides, the path in mm; and its buttons send
// hold, resume, stop and the overrides there. The pins are named by the
// profile's wiring. On the simulated card the record adds the pin levels,
// the step rates and the inputs the mouse can press; on a real port the
// levels are not known and read "-". Nothing is shown before it was read:
// no value of the simulator's start, no path from a point never reached.
//
// Each refresh shows the newest published state; nothing queues up, so the
// picture is never more than one frame behind the machine.
//
// Its compact layout is narrower and taller, to stand beside the operator
// window where the normal one would cover it: each input's buttons under
// its name, an axis's steps lost on a line of their own, the data lines in
// three columns, the job's figures under its position, the rapid overrides
// under the feed's, a narrower rate plot and a lower path, shorter titles
// over the two (the long ones in their tooltips). It shows all the normal
// one shows, in the same fonts.

#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <QWidget>
#include <array>
#include <memory>
#include <optional>

#include <nlohmann/json.hpp>

#include "ansicht_quelle.h"
#include "ansicht_verlauf.h"
#include "maschinen_stand.h"
#include "widgets/bahn_bild.h"
#include "widgets/leuchte.h"
#include "widgets/raten_kurve.h"
#include "widgets/weg_balken.h"

inline constexpr int kAuffrischMs = 16;
// How often the machine view reads the job's status, and how long it waits
// for an answer.
inline constexpr int64_t kStatusMs = 50;
inline constexpr int kStatusWartenMs = 250;

class TSimAnsicht : public QWidget {
 public:
  // quelle: the simulated card's record, nullptr on a real port (only with
  // a machine). maschine: the job to show in mm; none: step mode.
  explicit TSimAnsicht(std::unique_ptr<TAnsichtQuelle> quelle,
                       std::optional<TMaschinenAnbindung> maschine = std::nullopt, QWidget* parent = nullptr);
  // Lets go of every input held here.
  ~TSimAnsicht() override;

  // One refresh, as the timer does it.
  void auffrischen();
  // Reads the job's status now (the refresh does it every kStatusMs).
  void statusLesen();
  // The compact layout, or the normal one (as it starts); its sizes
  // (sizeHint, minimumSizeHint) hold for what it shows now at once after.
  void setKompakt(bool ja);
  bool kompakt() const { return kompakt_; }
  // A layout's sizes (sizeHint, minimumSizeHint) with all the view may
  // come to show: with a machine on the simulated card, the card's parts
  // too, before its record is there. Leaves the layout as it was.
  std::pair<QSize, QSize> groessen(bool kompakt);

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
    QHBoxLayout* schalterZeile;  // the switch's line
    QLabel* schalterText;
    QLabel* pin;
    QLabel* verloren;
  };
  struct EingangsZeile {
    QLabel* name;
    TLeuchte* pegel;
    QLabel* text;
  };
  struct AusgangsZeile {
    TLeuchte* pegel;
    QLabel* text;
  };

  QWidget* maschineBauen();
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
  void simTeileZeigen(bool ja);
  void senden(const nlohmann::json& anfrage);
  void maschineZeigen();
  // Places the parts the two layouts place differently.
  void anordnen();
  const TProfil* profil() const { return maschine_ ? &maschine_->profil : nullptr; }

  std::unique_ptr<TAnsichtQuelle> quelle_;
  std::optional<TMaschinenAnbindung> maschine_;
  QTimer takt_;
  QLabel* lage_ = nullptr;
  std::array<AchsZeile, 3> achsen_{};
  std::array<EingangsZeile, 2> eingaenge_{};  // E1, pin 15
  std::array<AusgangsZeile, 4> ausgaenge_{};  // pins 1, 14, 16, 17
  std::array<TLeuchte*, 8> daten_{};
  std::array<Hand, sim::kHandeingaben> hand_{};
  TRatenKurve* kurve_ = nullptr;
  TBahnBild* bahn_ = nullptr;
  QGroupBox* achsGruppe_ = nullptr;
  QGroupBox* kurvenGruppe_ = nullptr;
  QGroupBox* bahnGruppe_ = nullptr;
  QGridLayout* achsGitter_ = nullptr;
  QGridLayout* eingangsGitter_ = nullptr;
  QGridLayout* datenGitter_ = nullptr;
  std::array<QHBoxLayout*, 8> datenZellen_{};
  bool kompakt_ = false;
  bool simTeile_ = true;  // the parts only the card's record fills are shown

  // The machine's job, as read from its socket.
  struct MaschinenTeile {
    QLabel* lage = nullptr;
    QLabel* zustand = nullptr;
    QLabel* zeile = nullptr;
    QLabel* vorschub = nullptr;
    QLabel* overrides = nullptr;
    QLabel* antwort = nullptr;
    std::array<QLabel*, 3> werk{}, maschine{};
    QGridLayout* gitter = nullptr;
    std::array<QLabel*, 4> koepfe{};  // of zustand, zeile, vorschub, overrides
    QGridLayout* overrideGitter = nullptr;
    QHBoxLayout* fahrtZeile = nullptr;  // hold, resume, stop
    std::array<QWidget*, 4> vorschubTeile{}, eilgangTeile{};  // a label and three buttons each
    std::vector<QPushButton*> knoepfe;
    QPushButton* vorschubMinus = nullptr;
    QPushButton* vorschubPlus = nullptr;
  } m_;
  std::optional<TMaschinenStand> stand_;  // the last status read
  bool verbunden_ = false;                // the last read got an answer
  std::string socket_;                    // where it came from
  int64_t statusZuletzt_ = INT64_MIN / 2;
  bool zustandGelesen_ = false;  // zustand_ holds a state read from this record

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

// What a window manager adds around a window (title bar, borders), taken
// before the view is shown and its own frame is known.
inline constexpr QSize kRahmen{4, 32};

// Opens the view beside the operator window of this client size, which
// centres itself on bildschirm, on the free area of the screen (see
// ansicht_platz.h): in its compact layout where only that stands clear of
// the window. Sets its layout, size and place; does not show it.
void ansichtPlatzieren(TSimAnsicht& ansicht, const QRect& bildschirm, const QRect& frei, QSize fenster);
