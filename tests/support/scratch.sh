# Sourced by the test scripts: a scratch folder in $work, removed at exit
# together with the processes whose ids the script adds to pids.
work=$(mktemp -d)
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT
