#!/usr/bin/env bash
# Builds the program and runs the example basin in examples/.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/ensure-packages.sh build
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build -j "$(nproc)" --target flumo
cd examples
../build/flumo example.ini -diagfile:example_diag.xml
