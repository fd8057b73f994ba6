#!/usr/bin/env bash
# Runs inside a private network namespace (see ./run --demo): starts simulated
# modules, then the program; the simulator ends with it.
set -euo pipefail
cd "$(dirname "$0")/.."

if [ "${ZC_PRIVATE_NETNS:-}" != 1 ]; then
  echo "demo: refusing to run outside a private network namespace" >&2
  exit 1
fi

# The modules sit on the loopback network, so the first one's firmware loader can
# answer from its own address: Firmware upgrade with /tmp/zconfig-demo-firmware.bin.
build/tools/modsim/zconfig-modsim --ip 127.0.0.7 --module z2:4017 --module z2:2005 --module z3 --module z2:2001 \
  > /tmp/zconfig-demo-modsim.$$ &
sim=$!
{ printf '\x5a\x32\x00\x01'; head -c 262144 /dev/urandom; } > /tmp/zconfig-demo-firmware.bin
build/tools/modsim/zconfig-modsim loader --mac 025A43000001 --ip 127.0.0.7 --firmware-id 5A320001 \
  > /tmp/zconfig-demo-loader.$$ &
loader=$!
trap 'kill "$sim" "$loader" 2>/dev/null; wait "$sim" "$loader" 2>/dev/null; rm -f /tmp/zconfig-demo-modsim.$$ /tmp/zconfig-demo-loader.$$' EXIT
for _ in $(seq 50); do
  grep -q "modsim: ready" /tmp/zconfig-demo-modsim.$$ && break
  sleep 0.1
done

if [ -x build/src/app/zconfig ]; then
  # The demonstration keeps settings of its own, so it never meets the copy you use for real.
  ZCONFIG_CONFIG_DIR="${XDG_CONFIG_HOME:-${HOME:?}/.config}/zconfig-demo" build/src/app/zconfig
else
  echo "== zconfig-cli search"
  build/src/cli/zconfig-cli search
  mac=$(build/src/cli/zconfig-cli search --json | sed -n 's/.*"mac": "\(.*\)".*/\1/p' | head -n 1)
  echo "== zconfig-cli read $mac"
  build/src/cli/zconfig-cli read "$mac"
fi
