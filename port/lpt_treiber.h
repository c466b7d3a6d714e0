#pragma once
// The port-I/O driver: the four operations the port library calls, one byte
// wide, over the back end installed with WinIoSetTreiber.
//
// GetPortVal fills *value (zero-extended) only when it returns true.
// Sizes other than 1 are refused.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "port_treiber.h"

bool InitializeWinIo();
bool ShutdownWinIo();
bool GetPortVal(uint16_t port, uint32_t* value, uint8_t size);
bool SetPortVal(uint16_t port, uint32_t value, uint8_t size);

// Installs the back end for the rest of the process (or until replaced).
// Replacing a started back end ends it first.
void WinIoSetTreiber(std::unique_ptr<TPortTreiber> treiber);
TPortTreiber* WinIoTreiber();

// Why InitializeWinIo last failed ("" after success).
const std::string& WinIoGrund();

// Points the back end at the port the library selected (nullopt: none).
// False when no port answers there; grund says why.
bool WinIoWaehleBasis(std::optional<uint16_t> basis, std::string& grund);
