#!/usr/bin/env bash
# Installs the Debian packages the build (and, unless "build" is given, the
# tests) need, only those missing.
# Usage: scripts/ensure-packages.sh [build]
set -euo pipefail
needed=(cmake g++ make libgtest-dev)
# The tests also check the XML diagnostics file with xmllint and cross-check
# written grids with GDAL's command-line tools.
[ "${1:-}" = "build" ] || needed+=(libxml2-utils gdal-bin)
missing=()
for p in "${needed[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  SUDO=""
  [ "$(id -u)" -ne 0 ] && SUDO="sudo"
  echo "installing: ${missing[*]}"
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq "${missing[@]}"
fi
