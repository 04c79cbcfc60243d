#!/usr/bin/env bash
# ThreadSanitizer over the unit and integration tests (no window layer): the
# supervisor thread, the main thread, the boot trace and the backend-process slot
# meet there. Any report fails the run.
set -euo pipefail
cd "$(dirname "$0")/../.."

cmake --preset tsan >/dev/null
cmake --build build/tsan
# halt_on_error: the first report ends the test program with a failure status.
export TSAN_OPTIONS="halt_on_error=1 exitcode=66 second_deadlock_stack=1 suppressions=$PWD/tools/ci/tsan.supp${TSAN_OPTIONS:+ $TSAN_OPTIONS}"
# Left out: two local-API tests whose time limits (a 10 MiB body, a quick
# answer) are about speed, which the sanitizer's slowdown on a loaded machine
# does not keep; they run in the main build.
ctest --test-dir build/tsan -L 'unit|integration' --output-on-failure --timeout 300 -j2 \
  -E '^LocalApi\.(BodyLimitIsTenMebibytes|RejectedTokenEmptiesThePendingListAndFailsTheRest)$'
