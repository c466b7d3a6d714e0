#pragma once
// Stand-ins for the system the real back ends talk to: a /proc and /dev
// tree in a temporary folder, and the processor's port access with the
// kernel's per-thread rule checked instead of enforced by SIGSEGV.

#include <gtest/gtest.h>

#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>

#include "lpt_geraete.h"
#include "treiber_direkt.h"

// A /proc/sys/dev/parport and /dev layout of its own.
class SystemBaum {
 public:
  SystemBaum() {
    static int zaehler = 0;
    wurzel_ = std::filesystem::path(::testing::TempDir()) /
              ("ostrel_system_" + std::to_string(::getpid()) + "_" + std::to_string(++zaehler));
    std::filesystem::remove_all(wurzel_);
    std::filesystem::create_directories(wurzel_ / "proc/sys/dev/parport");
    std::filesystem::create_directories(wurzel_ / "dev");
  }
  ~SystemBaum() { std::filesystem::remove_all(wurzel_); }

  TSystemWurzeln wurzeln() const { return {(wurzel_ / "proc").string(), (wurzel_ / "dev").string()}; }

  // An entry of the kernel's list with this base-addr text.
  void port(const std::string& name, const std::string& baseAddr) {
    const auto dir = wurzel_ / "proc/sys/dev/parport" / name;
    std::filesystem::create_directories(dir);
    std::ofstream(dir / "base-addr") << baseAddr;
  }
  // A device node: a plain file, which opens but is no ppdev device.
  void knoten(const std::string& name) { std::ofstream(wurzel_ / "dev" / name) << ""; }
  std::string pfad(const std::string& relativ) const { return (wurzel_ / relativ).string(); }

 private:
  std::filesystem::path wurzel_;
};

// Registers that read 0xFF (an open bus) unless set; grants per thread.
class FakePorts final : public TPortZugang {
 public:
  int erlauben(uint16_t von, uint16_t anzahl, bool an) override {
    std::lock_guard<std::mutex> l(m_);
    const auto faden = std::this_thread::get_id();
    if (an) {
      ++anfragen_[faden];
      if (fehler != 0) return fehler;
      if (verweigert_.count(faden)) return EPERM;
    }
    for (uint32_t p = von; p < uint32_t{von} + anzahl; ++p) {
      if (an)
        erlaubt_[faden].insert(static_cast<uint16_t>(p));
      else
        erlaubt_[faden].erase(static_cast<uint16_t>(p));
    }
    return 0;
  }
  uint8_t inb(uint16_t port) override {
    std::lock_guard<std::mutex> l(m_);
    pruefen(port);
    const auto it = register_.find(port);
    return it == register_.end() ? 0xFF : it->second;
  }
  void outb(uint16_t port, uint8_t wert) override {
    std::lock_guard<std::mutex> l(m_);
    pruefen(port);
    register_[port] = wert;
  }

  void setzen(uint16_t port, uint8_t wert) {
    std::lock_guard<std::mutex> l(m_);
    register_[port] = wert;
  }
  uint8_t wert(uint16_t port) {
    std::lock_guard<std::mutex> l(m_);
    return register_.count(port) ? register_[port] : 0xFF;
  }
  // Accesses a thread made without holding the grant for that port.
  int verstoesse() {
    std::lock_guard<std::mutex> l(m_);
    return verstoesse_;
  }
  int anfragen(std::thread::id faden) {
    std::lock_guard<std::mutex> l(m_);
    return anfragen_[faden];
  }
  // Ports the thread holds now.
  std::set<uint16_t> erlaubt(std::thread::id faden) {
    std::lock_guard<std::mutex> l(m_);
    return erlaubt_[faden];
  }

  // From now on the calling thread's grants fail with EPERM.
  void diesemFadenVerweigern() {
    std::lock_guard<std::mutex> l(m_);
    verweigert_.insert(std::this_thread::get_id());
  }

  int fehler = 0;  // every grant fails with this; set before any thread starts

 private:
  void pruefen(uint16_t port) {
    if (!erlaubt_[std::this_thread::get_id()].count(port)) ++verstoesse_;
  }

  std::mutex m_;
  std::map<uint16_t, uint8_t> register_;
  std::map<std::thread::id, std::set<uint16_t>> erlaubt_;
  std::map<std::thread::id, int> anfragen_;
  std::set<std::thread::id> verweigert_;
  int verstoesse_ = 0;
};
