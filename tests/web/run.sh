#!/bin/sh
# Browser tests of the offline page. ZELQA_STAGED_OFFLINE_PAGE names the staged directory
# (the build's offline-page folder); node_modules comes from `npm ci` in the project root.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
if [ -z "${ZELQA_STAGED_OFFLINE_PAGE:-}" ] || [ ! -f "$ZELQA_STAGED_OFFLINE_PAGE/index.html" ]; then
    echo "run.sh: ZELQA_STAGED_OFFLINE_PAGE must name the staged offline page directory" >&2
    exit 2
fi
if [ ! -d "$here/../../node_modules/playwright-core" ]; then
    echo "run.sh: playwright-core is missing; run npm ci in the project root" >&2
    exit 2
fi
cd "$here"
exec node --test --test-concurrency=4 ./*.test.mjs
