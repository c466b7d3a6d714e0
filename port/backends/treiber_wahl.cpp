/*
 * Maps driver names to kinds and builds the back end for a kind, together with the line that
 * explains the choice. The choice only constructs the driver: the caller still has to start it and
 * select a base. A driver asked for by name is returned even when the checks say it cannot run, so
 * its own start reports the failure.
 */
#include "treiber_wahl.h"

#include "hex.h"

#include "treiber_ppdev.h"
#include "treiber_sim.h"

namespace {

// Stands in when no real driver can run here: never starts, so
// InitializeWinIo reports false.
class TFehlenderTreiber final : public TPortTreiber {
 public:
  // The reason is copied in because both starten and waehleBasis hand it out again.
  TFehlenderTreiber(const char* name, std::string grund) : name_(name), grund_(std::move(grund)) {}
  const char* name() const override { return name_; }
  bool starten(std::string& grund) override {
    grund = grund_;
    return false;
  }
  void beenden() override {}
  bool waehleBasis(uint16_t, std::string& grund) override {
    grund = grund_;
    return false;
  }
  void keineBasis() override {}
  bool lesen(uint16_t, uint8_t&) override { return false; }
  bool schreiben(uint16_t, uint8_t) override { return false; }

 private:
  const char* name_;
  std::string grund_;
};

}  // namespace

std::optional<TTreiberArt> lptTreiberArt(std::string_view name) {
  if (name == "auto") return TTreiberArt::Auto;
  if (name == "sim") return TTreiberArt::Sim;
  if (name == "ppdev") return TTreiberArt::Ppdev;
  if (name == "direct") return TTreiberArt::Direkt;
  return std::nullopt;
}

const char* lptTreiberName(TTreiberArt art) {
  switch (art) {
    case TTreiberArt::Auto:
      return "auto";
    case TTreiberArt::Sim:
      return "sim";
    case TTreiberArt::Ppdev:
      return "ppdev";
    case TTreiberArt::Direkt:
      return "direct";
  }
  return "?";
}

TTreiberWahl lptWaehleTreiber(TTreiberArt art, std::shared_ptr<sim::TSimKarte> karte,
                              const TTreiberUmgebung& umgebung) {
  TTreiberWahl w;
  if (art == TTreiberArt::Sim) {
    // Must come before the move in the next statement, which leaves karte empty; without a card
    // the text shows address 0.
    w.grund = "sim (asked for): simulated card at " + hex4(karte ? karte->basis() : 0);
    w.treiber = std::make_unique<TSimTreiber>(std::move(karte));
    return w;
  }
  TPortZugang& ports = umgebung.ports ? *umgebung.ports : lptProzessorPorts();
  const std::vector<TParportGeraet> geraete = lptParportGeraete(umgebung.wurzeln);
  const std::string ppdevFehlt = lptPpdevFehlt(geraete);
  const char* wie = art == TTreiberArt::Auto ? " (auto): " : " (asked for): ";

  if (art == TTreiberArt::Ppdev || (art == TTreiberArt::Auto && ppdevFehlt.empty())) {
    w.grund = "ppdev" + std::string(wie) + (ppdevFehlt.empty() ? lptGeraeteListe(geraete, "at") : ppdevFehlt);
    w.treiber = std::make_unique<TPpdevTreiber>(umgebung.wurzeln);
    return w;
  }
  // Reached only when ppdev was neither named nor usable under auto, so the permission probe is
  // skipped otherwise.
  const int direktFehler = lptDirektErlaubt(ports);
  const std::string direktText = direktFehler == 0 ? "port I/O permitted" : lptDirektFehlt(direktFehler);
  if (art == TTreiberArt::Direkt || direktFehler == 0) {
    // Under auto the text also says why ppdev was passed over, for example "direct (auto): no
    // parallel port known to the kernel (/dev/parport*); port I/O permitted".
    w.grund = "direct" + std::string(wie) + (art == TTreiberArt::Auto ? ppdevFehlt + "; " : "") + direktText;
    w.treiber = std::make_unique<TDirektTreiber>(ports, umgebung.wurzeln);
    return w;
  }
  w.grund = "auto: no real port driver: " + ppdevFehlt + "; " + direktText;
  w.treiber = std::make_unique<TFehlenderTreiber>("auto", w.grund);
  return w;
}
