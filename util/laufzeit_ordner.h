#pragma once
// The per-user folder for what lives only while a program runs (the control
// sockets of running jobs, a sender's socket): $XDG_RUNTIME_DIR/ostrel/, or,
// where XDG_RUNTIME_DIR is unset or not absolute (a cron job, su without a
// login), /tmp/ostrel-UID/. Either way the folder is this user's alone (mode
// 0700, owned by the user, no symbolic link), so a socket in it can only be
// reached by the user.

#include <optional>
#include <string>

// The folder's path, without touching the file system (a client looks here).
std::string laufzeitOrdnerPfad();

// Makes the folder when it is missing and checks it: owned by this user, a
// real folder, mode 0700 (a wider mode is narrowed when it is ours). None,
// with fehler saying why, when it cannot be made safe.
std::optional<std::string> laufzeitOrdnerAnlegen(std::string& fehler);

// The longest path a Unix socket takes (sun_path less its terminating NUL).
inline constexpr std::size_t kSocketPfadHoechstLaenge = 107;
