#pragma once
// The offsets a program run starts with and keeps: the offset store of the
// machine's port, the tool table of the config folder, and the record of
// where a run started that a resume rebuilds its state from.

#include <functional>
#include <string>

#include "gcode_programm.h"
#include "versatz_lager.h"

struct TMaschine;

// The port's offset store path and its port name, for machine m.
std::string kernVersatzPfad(const TMaschine& m);
std::string kernVersatzPort(const TMaschine& m);

// Fills the offsets and the tool table of o from the store at pfad (port)
// and the tool table file. For a resume (o.abZeile above 1) of the program
// whose run start is on record, the state is rebuilt from that start (o's
// laufStartMm and versatz), and o.gespeichert gets the stored offsets for
// the resume's warning. programm identifies the program (its absolute path).
// False with fehler (one line) when the store or the tool table is bad.
bool kernVersatzOptionen(const std::string& pfad, const std::string& port, const std::string& programm,
                         TGcodeOptionen& o, std::string& fehler);

// Reads the store at pfad (port), applies aenderung and writes it back whole;
// false with fehler when reading or writing fails (nothing is written then).
bool kernVersatzAendern(const std::string& pfad, const std::string& port,
                        const std::function<void(TVersatzStand&)>& aenderung, std::string& fehler);

// Replaces the stored offsets with v; the run-start record stays.
bool kernVersatzSchreiben(const std::string& pfad, const std::string& port, const TGcodeVersatz& v,
                          std::string& fehler);
// Records where a run (from its first line) starts.
bool kernLaufStartSchreiben(const std::string& pfad, const std::string& port, const TLaufStart& l,
                            std::string& fehler);
