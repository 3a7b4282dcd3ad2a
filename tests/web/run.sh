#!/bin/sh
# Browser tests of the offline web shell. ZELQA_STAGED_WEB_SHELL names the staged directory
# (the build's web-shell folder); node_modules comes from `npm ci` in the project root.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
if [ -z "${ZELQA_STAGED_WEB_SHELL:-}" ] || [ ! -f "$ZELQA_STAGED_WEB_SHELL/index.html" ]; then
    echo "run.sh: ZELQA_STAGED_WEB_SHELL must name the staged web-shell directory" >&2
    exit 2
fi
if [ ! -d "$here/../../node_modules/playwright-core" ]; then
    echo "run.sh: playwright-core is missing; run npm ci in the project root" >&2
    exit 2
fi
cd "$here"
exec node --test --test-concurrency=4 ./*.test.mjs
