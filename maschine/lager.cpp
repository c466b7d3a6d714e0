#include "lager.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

#include "hex.h"

namespace {

constexpr const char* kFormat = "ostrel-position";
constexpr int kVersion = 1;
// A store is a few hundred bytes; anything far larger is not one.
constexpr std::streamoff kHoechstGroesse = 64 * 1024;

std::filesystem::path lagerOrdner() {
  if (const char* x = std::getenv("XDG_STATE_HOME"); x != nullptr && x[0] == '/')
    return std::filesystem::path(x) / "ostrel";
  const char* h = std::getenv("HOME");
  return std::filesystem::path(h != nullptr && h[0] != '\0' ? h : "/tmp") / ".local" / "state" / "ostrel";
}

std::string systemFehler(const std::string& was) { return was + ": " + std::strerror(errno); }

// Closes a descriptor on every way out.
struct TFd {
  int fd = -1;
  ~TFd() {
    if (fd >= 0) ::close(fd);
  }
};

bool allesSchreiben(int fd, const std::string& text) {
  size_t weg = 0;
  while (weg < text.size()) {
    const ssize_t n = ::write(fd, text.data() + weg, text.size() - weg);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    weg += static_cast<size_t>(n);
  }
  return true;
}

nlohmann::json achsen(const TAchsWerte& w) { return nlohmann::json::array({w[0], w[1], w[2]}); }

bool achsenLesen(const nlohmann::json& j, TAchsWerte& w) {
  if (!j.is_array() || j.size() != 3) return false;
  for (size_t i = 0; i < 3; ++i) {
    if (!j[i].is_number_integer()) return false;
    w[i] = j[i].get<int64_t>();
  }
  return true;
}

TLagerLesung unbekannt(const std::string& warnung) {
  TLagerLesung l;
  l.bekannt = false;
  l.warnung = warnung;
  return l;
}

}  // namespace

std::string lagerPort(const std::string& treiber, uint16_t adresse) {
  return treiber + " " + hex4(adresse);
}

std::string lagerPfad(const std::string& treiber, uint16_t adresse) {
  return (lagerOrdner() / (treiber + "-" + hex4(adresse) + ".json")).string();
}

TLagerLesung lagerLesen(const std::string& pfad, const std::string& port) {
  std::error_code ec;
  if (!std::filesystem::exists(pfad, ec) && !ec) return {};
  std::ifstream ein(pfad, std::ios::binary);
  if (!ein) return unbekannt("position store " + pfad + " cannot be read: position unknown");
  std::ostringstream text;
  ein.seekg(0, std::ios::end);
  if (ein.tellg() > kHoechstGroesse) return unbekannt("position store " + pfad + " is not one: position unknown");
  ein.seekg(0);
  text << ein.rdbuf();
  const nlohmann::json j = nlohmann::json::parse(text.str(), nullptr, false);
  TLagerLesung l;
  TLagerStand& s = l.stand;
  const bool form = j.is_object() && j.contains("format") && j["format"] == kFormat && j.contains("version") &&
                    j["version"] == kVersion && j.contains("port") && j["port"].is_string() &&
                    j.contains("state") && j["state"].is_string() && j.contains("position_steps") &&
                    achsenLesen(j["position_steps"], s.schritte) && j.contains("homed") && j["homed"].is_array() &&
                    j["homed"].size() == 3;
  if (!form) return unbekannt("position store " + pfad + " is corrupt or not one: position unknown");
  for (size_t i = 0; i < 3; ++i) {
    if (!j["homed"][i].is_boolean()) return unbekannt("position store " + pfad + " is corrupt: position unknown");
    s.referenziert[i] = j["homed"][i].get<bool>();
  }
  if (j["port"] != port)
    return unbekannt("position store " + pfad + " belongs to port " + j["port"].get<std::string>() +
                     ": position unknown");
  const std::string zustand = j["state"];
  if (zustand != "idle" && zustand != "moving")
    return unbekannt("position store " + pfad + " is corrupt: position unknown");
  if (j.contains("sim_position")) {
    TAchsWerte w{};
    if (!achsenLesen(j["sim_position"], w))
      return unbekannt("position store " + pfad + " is corrupt: position unknown");
    s.simPosition = w;
  }
  if (zustand == "moving") {
    // The program ended during a move: where it stopped is not known.
    s.bewegt = true;
    s.referenziert = {};
    l.bekannt = false;
    l.warnung = "position unknown: the last move did not finish (program ended during it); home first";
  }
  return l;
}

bool lagerSchreiben(const std::string& pfad, const std::string& port, const TLagerStand& stand, std::string& fehler) {
  const std::filesystem::path p(pfad);
  std::error_code ec;
  std::filesystem::create_directories(p.parent_path(), ec);
  if (ec) {
    fehler = "cannot create " + p.parent_path().string() + ": " + ec.message();
    return false;
  }
  nlohmann::ordered_json j;
  j["format"] = kFormat;
  j["version"] = kVersion;
  j["port"] = port;
  j["state"] = stand.bewegt ? "moving" : "idle";
  j["position_steps"] = achsen(stand.schritte);
  j["homed"] = {stand.referenziert[0], stand.referenziert[1], stand.referenziert[2]};
  if (stand.simPosition) j["sim_position"] = achsen(*stand.simPosition);
  const std::string text = j.dump(2) + "\n";

  TFd sperre;
  sperre.fd = ::open((pfad + ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (sperre.fd < 0) {
    fehler = systemFehler("cannot open " + pfad + ".lock");
    return false;
  }
  while (::flock(sperre.fd, LOCK_EX) != 0) {
    if (errno != EINTR) {
      fehler = systemFehler("cannot lock " + pfad + ".lock");
      return false;
    }
  }
  std::string temp = pfad + ".XXXXXX";
  TFd neu;
  neu.fd = ::mkostemp(temp.data(), O_CLOEXEC);
  if (neu.fd < 0) {
    fehler = systemFehler("cannot create a file beside " + pfad);
    return false;
  }
  const bool gut = allesSchreiben(neu.fd, text) && ::fchmod(neu.fd, 0600) == 0 && ::fsync(neu.fd) == 0;
  if (!gut || ::rename(temp.c_str(), pfad.c_str()) != 0) {
    fehler = systemFehler("cannot write " + pfad);
    ::unlink(temp.c_str());
    return false;
  }
  // The rename itself reaches the disk with the folder.
  TFd ordner;
  ordner.fd = ::open(p.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (ordner.fd >= 0) ::fsync(ordner.fd);
  return true;
}

bool lagerEntfernen(const std::string& pfad, std::string& fehler) {
  std::error_code ec;
  std::filesystem::remove(pfad, ec);
  if (ec) {
    fehler = "cannot remove " + pfad + ": " + ec.message();
    return false;
  }
  return true;
}
