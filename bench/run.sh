#!/usr/bin/env bash
# Runs the benchmark that compares zelqa-ai with WebKitGTK's MiniBrowser and prints its table.
# Usage: bash bench/run.sh BUILD_DIR [options of bench/shell_vs_engine.py]
set -euo pipefail
build_dir=${1:-build}
shift || true
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
exec /usr/bin/python3 "$here/shell_vs_engine.py" "$build_dir/zelqa-ai" "$@"
