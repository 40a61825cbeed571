# shellcheck shell=bash
# Sourced by the build scripts, from the repository's root. Each kind of build has a folder of its
# own, build/<kind>, into which two builds never run at once; and a step whose inputs did not
# change since its last run is skipped: a digest of its inputs is kept beside its output.

# lock_build <folder>: waits until no other build uses <folder>, then holds it until the script
# ends.
lock_build() {
  mkdir -p "$1"
  exec 9>"$1/.build.lock"
  if ! flock -n 9; then
    echo "Waiting for another build of ${1#"$PWD"/} to finish…"
    flock 9
  fi
}

# digest <path>...: one digest of every file under the paths.
digest() {
  local paths
  mapfile -d '' paths < <(find "$@" -name __pycache__ -prune -o -type f -print0 | LC_ALL=C sort -z)
  sha256sum -- "${paths[@]}" | sha256sum | cut -d' ' -f1
}

# up_to_date <stamp> <inputs> <output>...: true when the stamp holds these inputs and every
# output made from them exists.
up_to_date() {
  [[ -f $1 && $(<"$1") == "$2" ]] || return 1
  local output
  for output in "${@:3}"; do [[ -e $output ]] || return 1; done
}

# build_page <folder> <which> [<setting>=<value>...]: the desktop build of the page, the one a
# host program stores, into <folder>/dist, made with the page's build settings given (the others
# keep their defaults, whatever the environment says), unless its inputs are those of the build
# already there. Sets page_inputs, which the program's own stamp includes.
build_page() {
  local out=$1 which=$2
  shift 2
  page_inputs="$* $(digest web documents package.json package-lock.json vite.config.ts svelte.config.js \
    tsconfig.json scripts/lib/build.sh)"
  if up_to_date "$out/page.inputs" "$page_inputs" "$out/dist/index.html"; then
    echo "The page in ${out#"$PWD"/}/dist is up to date."
    return
  fi
  echo "==> Building the page $which (vite)…"
  rm -f "$out/page.inputs"
  env -u CIVORA_REGISTRY_HOST -u CIVORA_POLL_INTERVAL_MS "$@" \
    npx vite build --mode desktop --outDir "$out/dist" --emptyOutDir --logLevel warn
  echo "$page_inputs" >"$out/page.inputs"
}
