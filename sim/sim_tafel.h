#pragma once
// The POSIX shared-memory Tafel that carries a TSimAbbild from the program
// that drives the simulated card to the simulator view.
//
// Each user has one well-known name, /ostrel-sim-<uid> (simTafelName). A
// program with a simulated card takes it when no live program holds it; it
// holds an flock on the Tafel for as long as it runs, which the kernel
// drops when the program ends in whatever way. So a Tafel whose writer
// crashed is simply taken over by the next one, and two programs never write
// into one Tafel. The name is removed when its writer ends normally.
//
// When another program holds the name, a writer may instead get an unnamed
// Tafel (memfd) that only a process handed its descriptor can map: that is
// how the operator window feeds the view it starts itself.
//
// Tafeln are the user's own: mode 0600, and one that another user owns or
// that others may open is neither written nor read.

#include <sys/types.h>

#include <memory>
#include <string>

#include "sim_abbild.h"

namespace sim {

// "/ostrel-sim-<uid>" for the real user id of this process.
std::string simTafelName();

class TSimTafel {
 public:
  ~TSimTafel();
  TSimTafel(const TSimTafel&) = delete;
  TSimTafel& operator=(const TSimTafel&) = delete;

  TSimAbbild& abbild() { return *abbild_; }
  const TSimAbbild& abbild() const { return *abbild_; }
  // Descriptor of the Tafel, for handing to a child process.
  int fd() const { return fd_; }
  // The name it is reachable under, "" when unnamed.
  const std::string& name() const { return name_; }
  // Whether the name still leads to this Tafel; false once its writer
  // removed it or another writer made a new one under it.
  bool nochUnterName(const std::string& name) const;

 private:
  friend std::unique_ptr<TSimTafel> simTafelAnlegen(const std::string&, bool, std::string&);
  friend std::unique_ptr<TSimTafel> simTafelOeffnen(const std::string&, std::string&);
  friend std::unique_ptr<TSimTafel> simTafelVonFd(int, std::string&);
  TSimTafel(int fd, TSimAbbild* abbild, std::string name, dev_t geraet, ino_t inode, bool schreiber)
      : fd_(fd), abbild_(abbild), name_(std::move(name)), geraet_(geraet), inode_(inode), schreiber_(schreiber) {}

  int fd_;
  TSimAbbild* abbild_;
  std::string name_;
  dev_t geraet_;
  ino_t inode_;
  bool schreiber_;
};

// Writer side: the Tafel under name, or with ersatz an unnamed one when a
// live program holds the name. grund says in one line why the name was not
// taken (and, with nullptr, why nothing could be had); "" when it was. The record is zero or what the last writer left; set it
// up with TSimSpiegel before anything else.
std::unique_ptr<TSimTafel> simTafelAnlegen(const std::string& name, bool ersatz, std::string& grund);

// Reader side, by name or by a descriptor a parent handed down (taken over:
// closed with the Tafel). nullptr with grund when there is no Tafel of
// this user, it is too small, or no writer has set it up yet.
std::unique_ptr<TSimTafel> simTafelOeffnen(const std::string& name, std::string& grund);
std::unique_ptr<TSimTafel> simTafelVonFd(int fd, std::string& grund);

// Whether the record's writer is still at it: it has not let go and its
// process lives.
bool simSchreiberLebt(const TSimAbbild& a);

}  // namespace sim
