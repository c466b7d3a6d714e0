#pragma once
// Fixture: the port library on the simulated card at its default address,
// with a scripted counter and the messages collected instead of shown.

#include <gtest/gtest.h>

#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "lpt_meldung.h"
#include "lpt_treiber.h"
#include "lpt_zaehler.h"
#include "sim_karte.h"
#include "treiber_sim.h"
#include "zeko_lpt.h"
#include "skript_zaehler.h"

namespace sim {
inline void PrintTo(const TZugriff& z, std::ostream* os) {
  *os << (z.art == TZugriff::Art::Lesen ? "read " : "write ") << std::hex << z.port << " = 0x"
      << static_cast<int>(z.wert) << std::dec << (z.ok ? "" : " (failed)") << " @" << z.zeit;
}
}  // namespace sim

// The three clock lines in the data register.
inline constexpr uint8_t kTakte = kLeitungXTakt.maske() | kLeitungYTakt.maske() | kLeitungZTakt.maske();

class SimPort : public ::testing::Test {
 protected:
  // Counter rate of the scripted counter: small, so that tests run quickly
  // while the tick arithmetic stays the real one.
  static constexpr int64_t kFrequenz = 100'000;

  void SetUp() override { starten({}); }

  // Brings up driver, counter and port for a machine with these settings.
  void starten(const sim::TSimEinstellungen& e) {
    lptExit();
    zaehler = TSkriptZaehler{kFrequenz};
    karte = std::make_shared<sim::TSimKarte>(e);
    WinIoSetTreiber(std::make_unique<TSimTreiber>(karte));
    lptSetZaehler(&zaehler);
    lptSetMeldungsZiel([this](std::string_view text, std::string_view titel) {
      meldungen.push_back(std::string(titel) + "|" + std::string(text));
    });
    lptFlags = {};
    ASSERT_TRUE(lptInit());
    ASSERT_TRUE(lptTimerInit());
    lptSetAdresse("0xdf88");
    ASSERT_TRUE(lptPortVorhanden());
    karte->setUhr([this] { return zaehler.stand(); });
    karte->protokollieren(true);
  }

  void TearDown() override {
    lptExit();
    WinIoSetTreiber(nullptr);
    lptSetZaehler(nullptr);
    lptSetMeldungsZiel(nullptr);
  }

  // Register writes to one port, in order.
  std::vector<uint8_t> schreibwerte(uint16_t port) const {
    std::vector<uint8_t> w;
    for (const sim::TZugriff& z : karte->protokoll())
      if (z.art == sim::TZugriff::Art::Schreiben && z.port == port) w.push_back(z.wert);
    return w;
  }

  int64_t position(sim::TAchse a) const { return karte->maschine().position(a); }

  TSkriptZaehler zaehler{kFrequenz};
  std::shared_ptr<sim::TSimKarte> karte;
  std::vector<std::string> meldungen;
};
