#!/usr/bin/env bash
# Runs the benchmarks and prints their figures: zelqa-ai side by side with WebKitGTK's MiniBrowser, then twenty
# probe commands at once.
# Usage: bash bench/run.sh BUILD_DIR [options of bench/shell_vs_engine.py, such as --quick]
set -euo pipefail
build_dir=${1:-build}
shift || true
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
/usr/bin/python3 "$here/shell_vs_engine.py" "$build_dir/zelqa-ai" "$@"
echo
"$build_dir/bench/probe_bench" 20 1
