#!/usr/bin/env bash
# Installs whatever is missing, then opens the application on the demo authorities: the
# publishing kit serves a copy of publisher/demo over HTTPS on this machine (its certificates come
# from a local authority), the page and the host are built to read it, and the window opens.
# Quitting the program stops the publisher. The release program is built by scripts/build-host.sh.
#
# It takes no arguments; its settings are variables of the environment:
#   CIVORA_DEMO_PORT       first of the publisher's five ports (default 18440; 0 for any free ones)
#   CIVORA_BUILD_KIND      demo (default), or test: the same program, which WebDriver can also drive
#   CIVORA_PUBLISHER_WAIT  how many seconds the publisher may take to start (default 120)
#
# Each run works in a folder of its own, build/<kind>/runs/<pid of this script>, removed when it
# ends: a second run never touches the files of one still running. The built program is shared.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
port=${CIVORA_DEMO_PORT:-18440}
kind=${CIVORA_BUILD_KIND:-demo}
publisher_wait=${CIVORA_PUBLISHER_WAIT:-120}
cli="$root/publisher/bin/civora-publish.js"
# The demo data has one registry host and three sites on three origins, and the back office.
port_count=5

no_display() {
  echo "Civora needs a graphical display: $1" >&2
  echo "Run this from a desktop session, or in a virtual display: xvfb-run -a bash $(printf %q "$root")/scripts/run.sh" >&2
  exit 1
}
# The program reads no arguments: taking some would let a caller believe they changed something.
if (($#)); then
  echo "run.sh takes no arguments; its settings are the variables CIVORA_DEMO_PORT, CIVORA_BUILD_KIND and CIVORA_PUBLISHER_WAIT (see the top of $(printf %q "$root")/scripts/run.sh)." >&2
  exit 2
fi
# Both are counted with: a whole number only, never an expression for the shell to evaluate.
for setting in CIVORA_DEMO_PORT=$port CIVORA_PUBLISHER_WAIT=$publisher_wait; do
  if [[ ! ${setting#*=} =~ ^[0-9]{1,5}$ ]]; then
    echo "${setting%%=*} must be a whole number, not ${setting#*=}." >&2
    exit 2
  fi
done
[[ -n ${DISPLAY:-} || -n ${WAYLAND_DISPLAY:-} ]] || no_display "DISPLAY is not set."

bash scripts/setup.sh
if [[ -z ${WAYLAND_DISPLAY:-} ]] && ! xdpyinfo >/dev/null 2>&1; then
  no_display "the display $DISPLAY cannot be opened."
fi

ports_busy() {
  echo "The demo publisher needs the ports $port to $((port + port_count - 1)) of localhost, and one is busy." >&2
  echo "Civora's demo may already be running: close its window first. Otherwise close the program using the port, or choose other ports: CIVORA_DEMO_PORT=<port> bash $(printf %q "$root")/scripts/run.sh" >&2
  exit 1
}

# Before anything is made: are the ports free? (Another run serves on them, most likely.)
if [[ $port != 0 ]] && ! node -e '
  const { createServer } = require("node:net");
  const [first, count] = process.argv.slice(1).map(Number);
  const free = (port) => new Promise((resolve) => {
    const server = createServer().once("error", () => resolve(false));
    server.listen(port, "127.0.0.1", () => server.close(() => resolve(true)));
  });
  (async () => {
    for (let port = first; port < first + count; port++) if (!(await free(port))) process.exit(1);
  })();
' "$port" "$port_count"; then
  ports_busy
fi

# A fresh copy for this run alone: alerts published during it never change the repository, nor
# another run's copy. A folder of this name can only be left by a run that ended abruptly.
work="$root/build/$kind"
run_dir="$work/runs/$$"
sites="$run_dir/sites"
state="$run_dir/publisher.json"
log="$run_dir/publisher.log"
rm -rf "$run_dir"
mkdir -p "$run_dir"

publisher=""
end_run() {
  if [[ -n $publisher ]]; then
    kill "$publisher" 2>/dev/null || true
    wait "$publisher" 2>/dev/null || true
  fi
  rm -rf "$run_dir"
}
trap end_run EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

cp -r publisher/demo "$sites"

echo "==> Starting the demo publisher…"
port_option=()
[[ $port == 0 ]] || port_option=(--first-port "$port")
node "$cli" serve "$sites" "${port_option[@]}" --state-file "$state" >"$log" 2>&1 &
publisher=$!

deadline=$((SECONDS + publisher_wait))
while [[ ! -s $state ]]; do
  if ! kill -0 "$publisher" 2>/dev/null; then
    # Taken meanwhile: the check above passed a moment earlier.
    grep -q EADDRINUSE "$log" && ports_busy
    echo "The demo publisher did not start:" >&2
    cat "$log" >&2
    exit 1
  fi
  if ((SECONDS >= deadline)); then
    echo "The demo publisher did not start within $publisher_wait s; what it wrote:" >&2
    cat "$log" >&2
    echo "A loaded machine may need longer: CIVORA_PUBLISHER_WAIT=<seconds> bash $(printf %q "$root")/scripts/run.sh" >&2
    exit 1
  fi
  sleep 0.2
done
registry=$(node -p 'new URL(require(process.argv[1]).registry).origin' "$state")
back_office=$(node -p 'require(process.argv[1]).backOffice' "$state")
push_data="$(dirname "$(dirname "$(node -p 'require(process.argv[1]).ca' "$state")")")/push"

bash scripts/build-demo.sh "$registry" "$kind"

q() { printf %q "$1"; }
rule=$(printf '%.0s─' {1..78})
cat <<EOF

$rule
Civora shows the demo authorities that a local publisher serves from
  $(q "$sites")
a copy made for this run, removed when the window closes.

Follow one, accept its alerts, then publish one: it arrives as a notification within 15 s.
  node $(q "$cli") alert publish $(q "$sites/saint-aubin-d-orsanne") \\
    --level urgent --title "Route barrée" --text "La rue du Moulin est fermée jusqu'à 18 h."

The publisher's alert sender also pushes each new alert of the two authorities that offer
notifications (Val d'Orsanne, Saint-Aubin-d'Orsanne) to every browser subscribed at their
sites; the back office counts their subscriptions and pushes. Its key and subscriptions are
kept in the publisher's data folder: $(q "$push_data")

Or in the back office: $back_office
  Browsers refuse its certificate until you run, once:
    node $(q "$cli") trust
  which adds the publisher's local authority (it can only certify localhost) to the
  certificate stores of Chromium and Firefox; "untrust" instead of "trust" removes it.

Closing the window stops the publisher. Should you let Civora keep running with its window
closed, quit it with Ctrl+Q instead.
$rule

EOF
"$work/host/civora"
