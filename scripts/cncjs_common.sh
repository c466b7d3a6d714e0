# Sourced (not run) by scripts/screenshot_cncjs.sh and tests/sender/cncjs_test.sh,
# which start ostrelctl serve, CNCjs and more on loopback: the private
# temporary folder $T and its cleanup (temp_session.sh); a free loopback
# port (frei); a wait of at most 30 s for a port to take connections
# (bereit PORT, false when it never does). Needs node.
source "$(dirname "${BASH_SOURCE[0]}")/temp_session.sh"
frei() { node -e 'const s = require("net").createServer().listen(0, "127.0.0.1", () => { console.log(s.address().port); s.close(); })'; }
bereit() { for _ in $(seq 300); do (exec 3<>"/dev/tcp/127.0.0.1/$1") 2>/dev/null && return 0; sleep 0.1; done; return 1; }
