#!/usr/bin/env bash
# Runs a test binary in a fresh temporary working directory, removed afterwards,
# so no test writes into the source or build tree.
set -u
dir=$(mktemp -d "${TMPDIR:-/tmp}/sonaro-test.XXXXXX")
trap 'rm -rf "$dir"' EXIT
cd "$dir" || exit 1
"$@"
