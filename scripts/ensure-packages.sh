#!/usr/bin/env bash
# Installs the Debian packages the build (and, unless "build" is given, the
# tests) need, only those missing; "example" adds gnuplot for the example's
# hydrograph to the build's packages.
# Usage: scripts/ensure-packages.sh [build|example]
set -euo pipefail
needed=(cmake g++ make libgtest-dev)
case "${1:-}" in
  build) ;;
  # The example's hydrograph is drawn with gnuplot (PNG terminal, no X).
  example) needed+=(gnuplot-nox) ;;
  # The tests also check the XML diagnostics file with xmllint and cross-check
  # written grids with GDAL's command-line tools.
  *) needed+=(libxml2-utils gdal-bin) ;;
esac
missing=()
for p in "${needed[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
# Another apt-get or dpkg (an automatic update, say) may hold the package
# database's lock; apt-get waits this long for it instead of failing at once.
lockTimeoutSeconds=600
if [ ${#missing[@]} -gt 0 ]; then
  SUDO=""
  [ "$(id -u)" -ne 0 ] && SUDO="sudo"
  echo "installing: ${missing[*]}"
  echo "(when another apt-get or dpkg holds the package lock, this waits for it up to" \
       "$((lockTimeoutSeconds / 60)) minutes)"
  lock=(-o "DPkg::Lock::Timeout=$lockTimeoutSeconds")
  $SUDO apt-get "${lock[@]}" update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get "${lock[@]}" install -y -qq "${missing[@]}"
fi
