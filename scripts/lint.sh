#!/usr/bin/env bash
# Every linter and formatter check of the tree, one function per language; fails on the first finding or on any
# file a formatter would change. Fixing is each tool's own job (`npx prettier --write`, `npx eslint --fix`,
# `clang-format-14 -i`), never this script's.
#   lint.sh            all languages
#   lint.sh web ...    only the languages named
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
cd "$here"

# The web UI, its browser and shell harnesses and the benchmarks' page scripts: ESLint with no warning let
# through, and Prettier's layout as committed.
web_files=('desktop/**/*.{ts,tsx,js}' 'e2e/**/*.{js,mjs}' 'bench/**/*.{js,mjs}' '*.{ts,js}')
lint_web() {
  if [ ! -x node_modules/.bin/eslint ] || [ ! -x node_modules/.bin/prettier ]; then
    echo "lint.sh: node_modules lacks eslint or prettier: run \`npm ci\` first" >&2
    return 1
  fi
  node_modules/.bin/eslint --max-warnings=0 .
  node_modules/.bin/prettier --check --log-level=warn "${web_files[@]}"
}

# The shell, the platform code and the service: clang-format's layout (.clang-format) as committed.
lint_cpp() {
  local format
  format=$(command -v clang-format-14 || command -v clang-format || true)
  if [ -z "$format" ]; then
    echo "lint.sh: clang-format is missing: run scripts/install-deps.sh first" >&2
    return 1
  fi
  git ls-files -z -- 'src/*.cpp' 'src/*.hpp' 'native/*.cpp' 'native/*.hpp' 'service/*.cpp' 'service/*.hpp' \
    'bench/*.cpp' | xargs -0 "$format" --dry-run --Werror
}

# The Python test scripts and benchmarks: flake8 (.flake8).
lint_python() {
  if ! command -v flake8 >/dev/null; then
    echo "lint.sh: flake8 is missing: run scripts/install-deps.sh first" >&2
    return 1
  fi
  flake8
}

languages=(web cpp python)
if [ "$#" -gt 0 ]; then languages=("$@"); fi
for language in "${languages[@]}"; do
  if ! declare -F "lint_$language" >/dev/null; then
    echo "lint.sh: no linter for '$language' (known: web, cpp, python)" >&2
    exit 2
  fi
  echo "lint: $language"
  "lint_$language"
done
