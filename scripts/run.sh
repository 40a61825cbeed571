#!/usr/bin/env bash
# Installs whatever is missing, then opens the application on the demo authorities: the
# publishing kit serves a copy of publisher/demo over HTTPS on this machine (its certificates come
# from a local authority), the page and the host are built to read it, and the window opens.
# Closing the window stops the publisher. The release program is built by scripts/build-host.sh.
#
#   CIVORA_DEMO_PORT   first of the publisher's five ports (default 18440; 0 for any free ones)
#   CIVORA_BUILD_KIND  demo (default), or test: the same program, which WebDriver can also drive
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
port=${CIVORA_DEMO_PORT:-18440}
kind=${CIVORA_BUILD_KIND:-demo}

no_display() {
  echo "Civora needs a graphical display: $1" >&2
  echo "Run this from a desktop session, or in a virtual display: xvfb-run -a bash scripts/run.sh" >&2
  exit 1
}
[[ -n ${DISPLAY:-} || -n ${WAYLAND_DISPLAY:-} ]] || no_display "DISPLAY is not set."

bash scripts/setup.sh
if [[ -z ${WAYLAND_DISPLAY:-} ]] && ! xdpyinfo >/dev/null 2>&1; then
  no_display "the display $DISPLAY cannot be opened."
fi

# A fresh copy each run: alerts published during a run never change the repository.
work="$root/build/$kind"
sites="$work/sites"
state="$work/publisher.json"
log="$work/publisher.log"
mkdir -p "$work"
rm -rf "$sites" "$state"
cp -r publisher/demo "$sites"

port_option=()
[[ $port == 0 ]] || port_option=(--first-port "$port")
node publisher/bin/civora-publish.js serve "$sites" "${port_option[@]}" --state-file "$state" \
  >"$log" 2>&1 &
publisher=$!
stop_publisher() {
  kill "$publisher" 2>/dev/null || true
  wait "$publisher" 2>/dev/null || true
}
trap stop_publisher EXIT

while [[ ! -s $state ]]; do
  if ! kill -0 "$publisher" 2>/dev/null; then
    if grep -q EADDRINUSE "$log"; then
      echo "The demo publisher needs the ports $port to $((port + 4)) of localhost, and one is busy." >&2
      echo "Close the program using it, or choose other ports: CIVORA_DEMO_PORT=<port> bash scripts/run.sh" >&2
    else
      echo "The demo publisher did not start:" >&2
      cat "$log" >&2
    fi
    exit 1
  fi
  sleep 0.2
done
registry=$(node -p 'new URL(require(process.argv[1]).registry).origin' "$state")
back_office=$(node -p 'require(process.argv[1]).backOffice' "$state")
ca=$(node -p 'require(process.argv[1]).ca' "$state")

bash scripts/build-demo.sh "$registry" "$kind"

cat <<EOF

Civora shows the demo authorities that the local publisher serves from ${sites#"$root"/}.
Follow one, accept its alerts, then publish one: it arrives as a notification within 15 s.
  npx civora-publish alert publish ${sites#"$root"/}/saint-aubin-d-orsanne --level urgent \\
    --title "Route barrée" --text "La rue du Moulin est fermée jusqu'à 18 h."
Or in the back office: $back_office
  (your browser may ask you to trust the local certificate authority: $ca)
Closing the window stops the publisher.

EOF
"$work/host/civora" "$@"
