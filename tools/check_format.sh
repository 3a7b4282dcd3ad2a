#!/usr/bin/env bash
# Checks the C and C++ files that git tracks under src/, tests/, bench/ and tools/ against .clang-format,
# naming every file that differs; with --fix, rewrites them in place instead.
# Another clang-format version lays some constructs out differently, so only version 14 is used.
set -euo pipefail
cd "$(dirname "$0")/.."

fix=0
case "${1:-}" in
  --fix) fix=1 ;;
  "") ;;
  *) echo "usage: $0 [--fix]" >&2; exit 2 ;;
esac

clang_format=${CLANG_FORMAT:-clang-format-14}
if ! version=$("$clang_format" --version 2>/dev/null); then
  echo "$clang_format not found (tools/setup.sh installs it)" >&2
  exit 2
fi
if [[ $version != *"version 14."* ]]; then
  echo "$clang_format is not clang-format 14: $version" >&2
  exit 2
fi

mapfile -d '' files < <(git ls-files -z -- \
  'src/*.'{c,cc,cpp,h,hpp} 'tests/*.'{c,cc,cpp,h,hpp} 'bench/*.'{c,cc,cpp,h,hpp} 'tools/*.'{c,cc,cpp,h,hpp} \
  ':!:tests/data/*' ':!:tests/fuzz/corpus/*')
if ((${#files[@]} == 0)); then
  echo "no C or C++ files found" >&2
  exit 2
fi

if ((fix)); then
  printf '%s\0' "${files[@]}" | xargs -0 -n 16 -P "$(nproc)" "$clang_format" -i
  echo "formatted ${#files[@]} files"
  exit 0
fi

# One clang-format per file, in parallel; a file is named when clang-format reports a difference or fails.
mapfile -t differing < <(printf '%s\0' "${files[@]}" |
  xargs -0 -n 1 -P "$(nproc)" sh -c '"$0" --dry-run -Werror "$1" >/dev/null 2>&1 || printf "%s\n" "$1"' \
    "$clang_format" | sort)
if ((${#differing[@]})); then
  echo "Not formatted (${#differing[@]} of ${#files[@]} files; \`make format\` rewrites them):" >&2
  printf '  %s\n' "${differing[@]}" >&2
  exit 1
fi
echo "format: ${#files[@]} files as .clang-format says"
