/*
 * Keeps one port's position, homed flags and E-stop mark in a JSON file, and a lock file beside it
 * that names the process moving the machine. lagerLesen turns the file into a TLagerLesung through
 * a parse that does not throw and a check of each field; a file that fails gives an unknown
 * position with a warning. lagerSchreiben goes the other way, and the marks it derives from
 * TLagerStand are the ones lagerLesen acts on. Ownership rests on flock, not on the PID in the
 * file: the PID only serves the messages.
 */
#include "lager.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

#include "hex.h"
#include "lpt_abbruch.h"

namespace {

constexpr const char* kFormat = "ostrel-position";
constexpr int kVersion = 1;

// A relative XDG_STATE_HOME is ignored, as it would make the store depend on the folder the
// program was started in. Without a usable HOME the path starts at /tmp.
std::filesystem::path lagerOrdner() {
  if (const char* x = std::getenv("XDG_STATE_HOME"); x != nullptr && x[0] == '/')
    return std::filesystem::path(x) / "ostrel";
  const char* h = std::getenv("HOME");
  return std::filesystem::path(h != nullptr && h[0] != '\0' ? h : "/tmp") / ".local" / "state" / "ostrel";
}

// Reads errno, so call it before anything else that may change errno.
std::string systemFehler(const std::string& was) { return was + ": " + std::strerror(errno); }

nlohmann::json achsen(const TAchsWerte& w) { return nlohmann::json::array({w[0], w[1], w[2]}); }

// Takes exactly three integers; 5.0 is a float to the JSON library and is refused. On false, w may
// already hold the first values, so callers must drop it.
bool achsenLesen(const nlohmann::json& j, TAchsWerte& w) {
  if (!j.is_array() || j.size() != 3) return false;
  for (size_t i = 0; i < 3; ++i) {
    if (!j[i].is_number_integer()) return false;
    w[i] = j[i].get<int64_t>();
  }
  return true;
}

// Starts from a fresh TLagerLesung, so no step count or homed flag from a half-read file reaches
// the caller.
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
  struct stat lst {};
  // Only ENOENT means a fresh machine. lstat does not follow links, so a link that leads nowhere
  // still counts as present and goes on to the reader.
  if (::lstat(pfad.c_str(), &lst) != 0 && errno == ENOENT) return {};
  std::string text, fehler;
  if (!eingabeGanzLesen(pfad, {"position store", kLagerHoechstGroesse, false}, text, fehler)) {
    // The reader quotes the path (shortened when long); the warning names it whole.
    const size_t warum = fehler.find("': ");
    // The 3 skips the characters "': " that end the quoted path; without that mark the whole
    // message is used.
    return unbekannt("position store " + pfad + " cannot be read (" +
                     (warum == std::string::npos ? fehler : fehler.substr(warum + 3)) + "): position unknown");
  }
  // With exceptions off, bad syntax gives a discarded value, which is_object() below turns away.
  const nlohmann::json j = nlohmann::json::parse(text, nullptr, false);
  TLagerLesung l;
  TLagerStand& s = l.stand;
  // The order in this chain matters: operator[] on a const object needs the key to exist, so
  // contains() comes before each access. achsenLesen also fills s.schritte on the way.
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
  // The path alone does not prove the port: a store copied or renamed to this name still carries
  // its own port inside.
  if (j["port"] != port)
    return unbekannt("position store " + pfad + " belongs to port " + j["port"].get<std::string>() +
                     ": position unknown");
  const std::string zustand = j["state"];
  if (zustand != "idle" && zustand != "moving" && zustand != "lost")
    return unbekannt("position store " + pfad + " is corrupt: position unknown");
  // Both keys are optional, but one that is present and malformed condemns the whole file.
  for (auto [name, ziel] : {std::pair{"sim_position", &s.simPosition}, std::pair{"sim_target", &s.simZiel}}) {
    if (!j.contains(name)) continue;
    TAchsWerte w{};
    if (!achsenLesen(j[name], w)) return unbekannt("position store " + pfad + " is corrupt: position unknown");
    *ziel = w;
  }
  if (j.contains("estop")) {
    if (!j["estop"].is_boolean()) return unbekannt("position store " + pfad + " is corrupt: position unknown");
    s.notHalt = j["estop"].get<bool>();
  }
  if (j.contains("target_mm")) {
    const nlohmann::json& t = j["target_mm"];
    if (!t.is_array() || t.size() != 3) return unbekannt("position store " + pfad + " is corrupt: position unknown");
    for (size_t i = 0; i < 3; ++i) {
      // null is an axis without a target, as lagerSchreiben writes it.
      if (t[i].is_null()) continue;
      if (!t[i].is_number() || !std::isfinite(t[i].get<double>()))
        return unbekannt("position store " + pfad + " is corrupt: position unknown");
      s.zielMm[i] = t[i].get<double>();
    }
  }
  if (zustand == "moving") {
    // The program ended during a move: where it stopped is not known.
    s.bewegt = true;
    s.verloren = true;
    s.referenziert = {};
    s.zielMm = {};
    l.bekannt = false;
    l.warnung = "position unknown: the last move did not finish (program ended during it); home first";
  } else if (zustand == "lost") {
    // Unlike after "moving", the stored homed flags stay in this reading; maschineOeffnen clears
    // them because bekannt is false.
    s.verloren = true;
    l.bekannt = false;
    l.warnung = "position unknown: it was lost and not all axes are homed since; home first";
  }
  return l;
}

std::optional<std::string> lagerUnmoeglich(const TLagerStand& stand, const TProfil& p) {
  for (size_t i = 0; i < 3; ++i) {
    const TAchsProfil& a = p.achsen[i];
    const char achse = static_cast<char>('X' + static_cast<int>(i));
    const int64_t s = stand.schritte[i];
    // The range is symmetric: INT32_MIN is refused as well, since its negation does not fit an
    // int32_t.
    if (s > INT32_MAX || s < -INT32_MAX)
      return std::string(1, achse) + " at " + std::to_string(s) + " steps is beyond the step range";
    if (!stand.referenziert[i]) continue;
    // A homed axis never leaves its travel (soft limits); homing may stand
    // it the offset beyond.
    const double mm = schritteZuMm(a, s);
    // The extra step allows for rounding. With an offset of -2 mm and a step of 0.01 mm the margin
    // is 2.01 mm, so a travel of 0 to 300 mm accepts -2.01 to 302.01 mm.
    const double rand = std::fabs(a.referenzOffsetMm) + schritteZuMm(a, 1);
    if (mm < a.wegMinMm - rand || mm > a.wegMaxMm + rand)
      return std::string(1, achse) + " at " + std::to_string(s) + " steps is outside its travel";
  }
  return std::nullopt;
}

namespace {

// Reads the note at offset 0, at most 31 bytes so that a terminating zero remains. strtol leaves
// ende behind the digits: "4711 serve\n" gives PID 4711 and server true, "4711\n" gives server
// false. An empty or unreadable note gives 0.
long besitzerPid(int fd, bool* server = nullptr) {
  char text[32] = {};
  const ssize_t n = ::pread(fd, text, sizeof text - 1, 0);
  char* ende = nullptr;
  const long pid = n > 0 ? std::strtol(text, &ende, 10) : 0;
  if (server != nullptr) *server = ende != nullptr && std::string_view(ende).rfind(" serve", 0) == 0;
  return pid > 0 ? pid : 0;
}

// Must begin with the " serve" that besitzerPid looks for.
constexpr std::string_view kServerVermerk = " serve\n";

}  // namespace

std::optional<long> lagerBesitzer(const std::string& pfad) {
  const TDateiFd fd(::open((pfad + ".owner").c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
  // A shared lock that is granted proves that nobody holds the exclusive one; it ends when this
  // descriptor is closed. Only EWOULDBLOCK below means that there is an owner.
  if (!fd || ::flock(fd.fd(), LOCK_SH | LOCK_NB) == 0) return std::nullopt;
  if (errno != EWOULDBLOCK) return std::nullopt;
  return besitzerPid(fd.fd());
}

TDateiFd lagerBesitzen(const std::string& pfad, std::string& fehler) {
  const std::filesystem::path p(pfad);
  std::error_code ec;
  // A failure here needs no message of its own: the open below then fails and reports it.
  std::filesystem::create_directories(p.parent_path(), ec);
  const std::string datei = pfad + ".owner";
  // No O_TRUNC: the lock is not held yet, and truncating here would wipe the note of the present
  // owner. O_NONBLOCK keeps the open from waiting on something that is not a regular file.
  TDateiFd fd(::open(datei.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY, 0600));
  struct stat st {};
  if (!fd || ::fstat(fd.fd(), &st) != 0 || !S_ISREG(st.st_mode)) {
    fehler = fd ? "cannot own the port: " + datei + " is not a regular file"
                : systemFehler("cannot own the port: " + datei);
    return {};
  }
  if (::flock(fd.fd(), LOCK_EX | LOCK_NB) != 0) {
    if (errno != EWOULDBLOCK) {
      fehler = systemFehler("cannot own the port: " + datei);
      return {};
    }
    bool server = false;
    const long pid = besitzerPid(fd.fd(), &server);
    const std::string wer = pid > 0 ? std::to_string(pid) : std::string("?");
    fehler = server ? "busy: the machine is served to a G-code sender by PID " + wer + " (ostrelctl serve)"
                    : "busy: PID " + wer + " is using the port";
    return {};
  }
  const std::string pid = std::to_string(::getpid()) + "\n";
  // Truncated first, or a shorter PID would leave a tail: "99\n" written over "12345\n" reads
  // "99\n45\n".
  if (::ftruncate(fd.fd(), 0) != 0 || ::pwrite(fd.fd(), pid.data(), pid.size(), 0) < 0) {
    // The lock holds without its note; a refused program says "PID ?".
  }
  // The lock lives with this descriptor, so the caller must keep it for as long as it moves the
  // machine.
  return fd;
}

void lagerBesitzAlsServer(const TDateiFd& d) {
  if (!d) return;
  const std::string text = std::to_string(::getpid()) + std::string(kServerVermerk);
  if (::ftruncate(d.fd(), 0) != 0 || ::pwrite(d.fd(), text.data(), text.size(), 0) < 0) {
    // Without the note a refused program names the PID only.
  }
}

bool lagerSchreiben(const std::string& pfad, const std::string& port, const TLagerStand& stand, std::string& fehler) {
  nlohmann::ordered_json j;
  j["format"] = kFormat;
  j["version"] = kVersion;
  j["port"] = port;
  // "moving" wins over "lost". Nothing is forgotten by that, since lagerLesen sets verloren for
  // "moving" too.
  j["state"] = stand.bewegt ? "moving" : stand.verloren ? "lost" : "idle";
  j["position_steps"] = achsen(stand.schritte);
  j["homed"] = {stand.referenziert[0], stand.referenziert[1], stand.referenziert[2]};
  if (stand.simPosition) j["sim_position"] = achsen(*stand.simPosition);
  if (stand.bewegt && stand.simZiel) j["sim_target"] = achsen(*stand.simZiel);
  if (stand.notHalt) j["estop"] = true;
  if (stand.zielMm != std::array<std::optional<double>, 3>{}) {
    nlohmann::ordered_json t = nlohmann::ordered_json::array();
    // An unset axis becomes null so that the others keep their index: a target for X alone is
    // written [10.5, null, null].
    for (const auto& z : stand.zielMm) t.push_back(z ? nlohmann::ordered_json(*z) : nlohmann::ordered_json());
    j["target_mm"] = t;
  }
  const std::string text = j.dump(2) + "\n";
  // Another program holding the lock for ever must not hold this one: a
  // request to stop ends the wait (the store then keeps its "moving" mark,
  // and the position is unknown, as it should be).
  return ausgabeErsetzen(pfad, text, fehler, [] { return lptAbbruchAngefordert(); });
}

bool lagerEntfernen(const std::string& pfad, std::string& fehler) {
  std::error_code ec;
  // Removing a file that does not exist sets no error, so an absent store counts as removed.
  std::filesystem::remove(pfad, ec);
  if (ec) {
    fehler = "cannot remove " + pfad + ": " + ec.message();
    return false;
  }
  return true;
}
