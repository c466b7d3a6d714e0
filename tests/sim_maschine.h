#pragma once
// Fixture: a machine of the shipped simulated profile on the simulated card
// (SimPort), its store in a folder of the test's own, for the engine's runs.

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "lpt_abbruch.h"
#include "maschine.h"
#include "profil.h"
#include "sim_port.h"

class SimMaschine : public SimPort {
 protected:
  void SetUp() override {
    SimPort::SetUp();
    ordner = ::testing::TempDir() + "ostrel_" +
             ::testing::UnitTest::GetInstance()->current_test_info()->test_suite_name() + "_" +
             std::to_string(getpid());
    std::filesystem::remove_all(ordner);
    std::filesystem::create_directories(ordner);
    setenv("XDG_STATE_HOME", ordner.c_str(), 1);
    std::string fehler;
    profil = profilLaden(OSTREL_SOURCE_DIR "/profiles/sim.toml", fehler);
    ASSERT_TRUE(profil) << fehler;
  }
  void TearDown() override {
    lptAbbruchZuruecksetzen();
    maschine.reset();
    unsetenv("XDG_STATE_HOME");
    std::filesystem::remove_all(ordner);
    SimPort::TearDown();
  }

  // A machine of the profile, every axis homed at its zero.
  std::unique_ptr<TMaschine> neueMaschine() {
    auto m = std::make_unique<TMaschine>(maschineOeffnen(*profil, "sim"));
    m->stand.referenziert = {true, true, true};
    m->stand.schritte = {0, 0, 0};
    return m;
  }

  std::string ordner;
  std::optional<TProfil> profil;
  std::unique_ptr<TMaschine> maschine;  // for the tests that keep one machine
};
