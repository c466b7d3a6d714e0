/*
 * Translates driver names to kinds and back, and builds the back end for a kind. Only sim yields a
 * working one; every other kind, auto included, gets a placeholder that reports its reason when
 * starten is called. The caller therefore has to check starten, not the pointer.
 */
#include "treiber_wahl.h"

#include <cstdio>

#include "treiber_sim.h"

namespace {

// Stands in for a back end this build cannot offer: never starts.
class TFehlenderTreiber final : public TPortTreiber {
 public:
  // Only the pointer to name is kept, so it must outlive the object; the literals from
  // lptTreiberName do.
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

// The match is exact and case-sensitive; anything else, an empty name included, gives nullopt.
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

TTreiberWahl lptWaehleTreiber(TTreiberArt art, std::shared_ptr<sim::SimKarte> karte) {
  TTreiberWahl w;
  if (art == TTreiberArt::Sim) {
    char text[96];
    // karte is read here, before the move below empties it; a null card is shown as 0x0000.
    std::snprintf(text, sizeof text, "sim (asked for): simulated card at 0x%04X",
                  karte ? karte->basis() : 0);
    w.grund = text;
    w.treiber = std::make_unique<TSimTreiber>(std::move(karte));
    return w;
  }
  const std::string name = lptTreiberName(art);
  w.grund = name + ": not available in this build";
  w.treiber = std::make_unique<TFehlenderTreiber>(lptTreiberName(art), w.grund);
  return w;
}
