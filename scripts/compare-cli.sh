#!/usr/bin/env bash
# Runs two builds of quillbank-cli through the same scenarios against quillbank-devsim and
# shows every difference in what they print, return and leave behind: a refactoring of the
# command-line tool must not change a byte of its behaviour.
#
#   scripts/compare-cli.sh OLD_CLI NEW_CLI DEVSIM [-k]
#
# -k keeps the work folder (raw and normalised captures of both sides, per scenario).
# QB_COMPARE_ONLY=REGEX runs only the scenarios whose names match (extended regex).
# Needs bash, coreutils, openssl and jq (apt-get install jq).
#
# Each scenario runs once with OLD and once with NEW, each from the same fresh start: new
# simulator processes on copies of one slot folder (--persist), the same input files and
# the same working folder path. Compared: standard output and error, the exit code, each
# simulator's slot files and the frames it received, and every file the run created or
# changed in its working folder (backups, read targets, journals). Only what two runs of
# one binary legitimately differ in is normalised: pty numbers, the work folder's path,
# clock times, run times and the order in which concurrent devices' lines interleave.
set -uo pipefail

usage() {
  echo "usage: $0 OLD_CLI NEW_CLI DEVSIM [-k]" >&2
  exit 2
}
[ $# -eq 3 ] || [ $# -eq 4 ] || usage
keep=false
if [ $# -eq 4 ]; then
  [ "$4" = -k ] || usage
  keep=true
fi
for program in "$1" "$2" "$3"; do
  if [ ! -x "$program" ]; then
    echo "$0: $program is not an executable" >&2
    exit 2
  fi
done
for tool in openssl jq timeout sha256sum diff; do
  if ! command -v "$tool" >/dev/null; then
    echo "$0: $tool is needed (jq: apt-get install jq)" >&2
    exit 2
  fi
done
old_cli=$(realpath "$1")
new_cli=$(realpath "$2")
devsim=$(realpath "$3")

work=$(mktemp -d)
inputs=$work/inputs # files every scenario starts with in its working folder
seeds=$work/seeds   # starting slot folders of the simulators
recorded=$work/sample-backup
run=$work/run       # where each run happens; the same path for both sides
captures=$work/captures
sim_pids=()

stop_sims() {
  local pid
  for pid in "${sim_pids[@]}"; do kill -TERM "$pid" 2>/dev/null; done
  for pid in "${sim_pids[@]}"; do wait "$pid" 2>/dev/null; done
  sim_pids=()
}
finish() {
  stop_sims
  if $keep; then
    echo "work folder kept: $work"
  else
    rm -rf "$work"
  fi
}
trap finish EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

# Text tools see bytes, whatever the caller's locale; the binaries keep the caller's.
export LC_COLLATE=C
csed() { LC_ALL=C sed "$@"; }
cawk() { LC_ALL=C awk "$@"; }

# ---------------------------------------------------------------------------------------
# Inputs, made once so that both sides get the same bytes.

make_inputs() {
  local tmp=$work/openssl
  mkdir -p "$inputs" "$tmp" "$seeds"
  (
    cd "$tmp" || exit 1
    openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -keyout ca.key \
      -out ca.crt -subj "/CN=Compare Test CA" -days 3650 &&
      openssl req -new -newkey rsa:2048 -nodes -keyout server.key -out server.csr \
        -subj "/CN=device.compare.test" &&
      openssl x509 -req -in server.csr -CA ca.crt -CAkey ca.key -set_serial 2 -days 365 \
        -out server.crt &&
      # notAfter a day before notBefore: expired from the start.
      openssl x509 -req -in server.csr -CA ca.crt -CAkey ca.key -set_serial 3 -days -1 \
        -out expired.crt &&
      openssl genpkey -algorithm RSA -pkeyopt rsa_keygen_bits:2048 -out wrong.key
  ) >"$tmp/log" 2>&1 || {
    cat "$tmp/log" >&2
    echo "$0: openssl could not make the test credentials" >&2
    exit 1
  }
  # The slot list summarises DER certificates only, so most scenarios use DER.
  openssl x509 -in "$tmp/ca.crt" -outform DER -out "$inputs/ca.der"
  openssl x509 -in "$tmp/server.crt" -outform DER -out "$inputs/server.der"
  openssl x509 -in "$tmp/expired.crt" -outform DER -out "$inputs/expired.der"
  cp "$tmp/ca.crt" "$tmp/server.crt" "$tmp/server.key" "$tmp/wrong.key" "$inputs/"
  head -c 6145 /dev/zero | tr '\0' 'x' >"$inputs/big.bin"
  echo "an older file" >"$inputs/existing.crt"
  echo "not a folder" >"$inputs/afile"
  mkdir "$inputs/afolder" "$inputs/nonempty"
  echo "kept" >"$inputs/nonempty/keep.txt"
  local crt key ca
  crt=$(sha256 "$inputs/server.der")
  key=$(sha256 "$inputs/server.key")
  ca=$(sha256 "$inputs/ca.der")
  cat >"$inputs/job.json" <<EOF
{
  "version": 1,
  "slots": [
    {"slot": 0, "file": "server.der", "size": $(size_of "$inputs/server.der"), "sha256": "$crt"},
    {"slot": 1, "file": "server.key", "size": $(size_of "$inputs/server.key"), "sha256": "$key"},
    {"slot": 2, "file": "ca.der", "sha256": "$ca"},
    {"slot": 5, "remove": true}
  ]
}
EOF
  echo '{"version": 1, "slots": [{"slot": 2, "file": "ca.der", "sha256": "'"$crt"'"}]}' \
    >"$inputs/badsum.json"

  # Starting slot folders: the simulator's sample set (made once: it is new at every
  # start otherwise), our own credentials in DER and in PEM, a key that does not match, an
  # expired server certificate, nothing at all.
  mkdir -p "$seeds/sample" "$seeds/creds" "$seeds/pem" "$seeds/mismatch" "$seeds/expired" \
    "$seeds/empty"
  "$devsim" --sample --folder "$seeds/sample" >"$tmp/sample.out" 2>&1 &
  local pid=$!
  sim_pids=("$pid")
  wait_for_path "$tmp/sample.out" || {
    echo "$0: $devsim --sample did not start" >&2
    exit 1
  }
  stop_sims
  cp "$inputs/server.der" "$seeds/creds/slot00"
  cp "$inputs/server.key" "$seeds/creds/slot01"
  cp "$inputs/ca.der" "$seeds/creds/slot02"
  cp "$seeds/creds/slot00" "$seeds/creds/slot02" "$seeds/mismatch/"
  cp "$inputs/wrong.key" "$seeds/mismatch/slot01"
  cp "$inputs/server.crt" "$seeds/pem/slot00"
  cp "$inputs/server.key" "$seeds/pem/slot01"
  cp "$inputs/ca.crt" "$seeds/pem/slot02"
  cp "$inputs/expired.der" "$seeds/expired/slot00"
  cp "$seeds/creds/slot01" "$seeds/creds/slot02" "$seeds/expired/"

  # A backup of the sample set as the old program writes it, for the restores: both sides
  # read the same bytes, and its manifest has every field a real one has.
  mkdir -p "$work/sim"
  cp -a "$seeds/sample" "$work/sim/device"
  "$devsim" --folder "$work/sim/device" >"$work/sim/out" 2>&1 &
  sim_pids=($!)
  if ! wait_for_path "$work/sim/out" ||
    ! "$old_cli" --port "$found" backup "$recorded" </dev/null >"$work/sim/log" 2>&1; then
    cat "$work/sim/log" >&2
    echo "$0: could not make a backup of the sample set with $old_cli" >&2
    exit 1
  fi
  stop_sims
}

sha256() { sha256sum <"$1" | cut -d' ' -f1; }
size_of() { stat -c %s "$1"; }

# Sets `found` to the port path the simulator writes as its first line into FILE.
wait_for_path() {
  local i
  found=""
  for ((i = 0; i < 400; i++)); do
    # read fails on a line still without its newline.
    if read -r found 2>/dev/null <"$1" && [[ $found == /dev/* ]]; then return 0; fi
    sleep 0.025
  done
  return 1
}

# ---------------------------------------------------------------------------------------
# Setup functions: run in the working folder after the simulators started, with their
# ports in PORT[1..]. Setup files are part of the starting state, not of the result.

setup_none() { :; }

# A backup folder as backup writes it: the given slot=file pairs and every other slot empty.
write_backup() {
  local folder=$1 slot file entries="" sep=""
  shift
  mkdir -p "$folder"
  declare -A files=()
  for pair in "$@"; do files[${pair%%=*}]=${pair#*=}; done
  for slot in $(seq 0 14); do
    file=${files[$slot]:-}
    if [ -n "$file" ]; then
      cp "$inputs/$file" "$folder/$file"
      entries+="$sep    {\"slot\": $slot, \"file\": \"$file\", \"size\": $(size_of "$folder/$file"),"
      entries+=" \"sha256\": \"$(sha256 "$folder/$file")\"}"
    else
      entries+="$sep    {\"slot\": $slot, \"size\": 0, \"sha256\": null}"
    fi
    sep=$',\n'
  done
  printf '{\n  "version": 1,\n  "created": "2025-03-01T08:00:00Z",\n  "slots": [\n%s\n  ]\n}\n' \
    "$entries" >"$folder/manifest.json"
}
# The folder a backup of several devices gives a device without a serial number.
port_folder() { echo "${1#/dev/}" | tr -c 'A-Za-z0-9._\n-' '_'; }

setup_backup_one() { write_backup saved 0=server.der 1=server.key 2=ca.der; }
setup_sample_backup() { cp -a "$recorded" saved; }
setup_backup_three() {
  mkdir saved
  cp -a "$recorded" "saved/$(port_folder "${PORT[1]}")"
  write_backup "saved/$(port_folder "${PORT[2]}")" 2=ca.der 6=server.der
  write_backup "saved/$(port_folder "${PORT[3]}")" 0=server.der 1=server.key
}
setup_backup_two_of_three() {
  mkdir saved
  cp -a "$recorded" "saved/$(port_folder "${PORT[1]}")"
  write_backup "saved/$(port_folder "${PORT[3]}")" 2=ca.der
}
# Per-device jobs naming devices by port. /dev/ttyACM7 stands for a device that is not
# plugged in: the run reports it and touches nothing for it.
device_job() {
  local port=$1 slots=$2
  echo "    {\"port\": \"$port\", \"slots\": [$slots]}"
}
write_device_job() {
  local sep="" item
  {
    echo '{'
    echo '  "version": 1,'
    echo '  "devices": ['
    for item in "$@"; do
      printf '%s%s' "$sep" "$item"
      sep=$',\n'
    done
    printf '\n  ]\n}\n'
  } >devices.json
}
setup_job_all_three() {
  write_device_job \
    "$(device_job "${PORT[1]}" '{"slot": 0, "file": "server.der"}, {"slot": 1, "file": "server.key"}')" \
    "$(device_job "${PORT[2]}" '{"slot": 2, "file": "ca.der"}')" \
    "$(device_job "${PORT[3]}" '{"slot": 6, "file": "ca.der"}, {"slot": 3, "remove": true}')"
}
setup_job_two_of_three() {
  write_device_job \
    "$(device_job "${PORT[1]}" '{"slot": 2, "file": "ca.der"}')" \
    "$(device_job "${PORT[3]}" '{"slot": 6, "file": "server.der"}')"
}
setup_job_absent() {
  write_device_job \
    "$(device_job "${PORT[1]}" '{"slot": 2, "file": "ca.der"}')" \
    "$(device_job /dev/ttyACM7 '{"slot": 2, "file": "ca.der"}')"
}

# ---------------------------------------------------------------------------------------
# Scenarios. Columns: name | devices | starting slot folder | simulator options (one set
# per device, split by ';') | setup | command line | standard input.
# In the command line @1..@3 stand for the devices' ports and @ALL for --port of each;
# "-" is nothing. Standard input is never a terminal, so questions count as no.

scenarios=$(
  cat <<'EOF'
help                        | 0 | -        | -                       | none              | --help                                                   | -
version                     | 0 | -        | -                       | none              | --version                                                | -
ports                       | 0 | -        | -                       | none              | ports                                                    | -
ports-json                  | 0 | -        | -                       | none              | --json ports                                             | -
no-device-list              | 0 | -        | -                       | none              | list                                                     | -
no-device-all-check-json    | 0 | -        | -                       | none              | --all --json check                                       | -
no-device-all-apply         | 0 | -        | -                       | none              | --yes --all apply --slot 2=ca.der                        | -
usage-no-command            | 1 | sample   | -                       | none              | --port @1                                                | -
usage-unknown-command       | 1 | sample   | -                       | none              | --port @1 frob                                           | -
usage-bad-slot              | 1 | sample   | -                       | none              | --port @1 read 15 out.der                                | -
usage-json-read             | 1 | sample   | -                       | none              | --json --port @1 read 0 out.der                          | -
usage-port-twice            | 1 | sample   | -                       | none              | --port @1 --port @1 list                                 | -
usage-all-with-port         | 1 | sample   | -                       | none              | --all --port @1 list                                     | -
usage-manifest-and-slot     | 1 | sample   | -                       | none              | --yes --port @1 apply job.json --slot 3=ca.der           | -
usage-write-missing-file    | 1 | sample   | -                       | none              | --port @1 write 3                                        | -
usage-apply-nothing         | 1 | sample   | -                       | none              | --yes --port @1 apply                                    | -
usage-remove-three          | 3 | sample   | -                       | none              | --yes @ALL remove 3                                      | -
file-missing                | 1 | sample   | -                       | none              | --port @1 write 6 absent.der                             | -
file-is-folder              | 1 | sample   | -                       | none              | --port @1 write 6 afolder                                | -
file-too-large              | 1 | sample   | -                       | none              | --port @1 write 6 big.bin                                | -
file-too-large-apply        | 3 | sample   | -                       | none              | --yes @ALL apply --slot 6=big.bin                        | -
file-bad-sha256             | 1 | sample   | -                       | none              | --yes --port @1 apply badsum.json                        | -
backup-not-empty            | 1 | sample   | -                       | none              | --port @1 backup nonempty                                | -
backup-not-empty-force      | 1 | sample   | -                       | none              | --port @1 --force backup nonempty                        | -
backup-onto-file            | 1 | sample   | -                       | none              | --port @1 backup afile                                   | -
read-into-folder            | 1 | sample   | -                       | none              | --yes --port @1 read 0 afolder                           | -
list-one                    | 1 | sample   | -                       | none              | --port @1 list                                           | -
list-one-json               | 1 | sample   | -                       | none              | --port @1 --json list                                    | -
list-one-trace              | 1 | sample   | -                       | none              | --port @1 --trace list                                   | -
list-one-tick               | 1 | sample   | -                       | none              | --port @1 --tick-ms 5 list                               | -
list-three                  | 3 | sample   | -                       | none              | @ALL list                                                | -
list-three-json             | 3 | sample   | -                       | none              | @ALL --json list                                         | -
list-three-trace            | 3 | sample   | -                       | none              | @ALL --trace list                                        | -
list-no-answer              | 1 | sample   | --fault no-answer       | none              | --timeout 1 --port @1 list                               | -
list-vanish                 | 1 | sample   | --fault vanish,slot=3   | none              | --port @1 list                                           | -
list-three-one-vanishes     | 3 | sample   | ;--fault vanish,slot=3  | none              | @ALL list                                                | -
read-cert                   | 1 | sample   | -                       | none              | --port @1 read 0 out.der                                 | -
read-key                    | 1 | sample   | -                       | none              | --port @1 read 1 out.key                                 | -
read-empty-slot             | 1 | sample   | -                       | none              | --port @1 read 9 out.der                                 | -
read-existing-declined      | 1 | sample   | -                       | none              | --port @1 read 0 existing.crt                            | y
read-existing-yes           | 1 | sample   | -                       | none              | --yes --port @1 read 0 existing.crt                      | -
write-empty-slot            | 1 | sample   | -                       | none              | --port @1 write 6 ca.der                                 | -
write-full-declined         | 1 | sample   | -                       | none              | --port @1 write 0 server.der                             | y
write-full-yes-trace        | 1 | sample   | -                       | none              | --yes --trace --port @1 write 0 server.der               | -
write-refused               | 1 | sample   | --fault refuse-write    | none              | --yes --port @1 write 7 ca.der                           | -
remove-declined             | 1 | sample   | -                       | none              | --port @1 remove 3                                       | y
remove-yes                  | 1 | sample   | -                       | none              | --yes --port @1 remove 3                                 | -
summary                     | 0 | -        | -                       | none              | summary server.der server.crt server.key wrong.key ca.der expired.der existing.crt | -
summary-json                | 0 | -        | -                       | none              | --json summary server.der server.key wrong.key expired.der | -
summary-missing             | 0 | -        | -                       | none              | summary server.der absent.der                            | -
apply-slots                 | 1 | sample   | -                       | none              | --yes --port @1 apply --slot 0=server.der --slot 1=server.key --slot 2=ca.der --remove 5 | -
apply-slots-json            | 1 | sample   | -                       | none              | --yes --json --port @1 apply --slot 0=server.der --slot 1=server.key --slot 2=ca.der --remove 5 | -
apply-declined              | 1 | sample   | -                       | none              | --port @1 apply --slot 0=server.der --slot 1=server.key  | y
apply-no-verify             | 1 | empty    | -                       | none              | --yes --no-verify --port @1 apply --slot 3=ca.der --slot 4=server.crt | -
apply-three                 | 3 | sample   | -                       | none              | --yes @ALL apply --slot 0=server.der --slot 1=server.key --slot 2=ca.der --remove 5 | -
apply-three-json            | 3 | sample   | -                       | none              | --yes --json @ALL apply --slot 0=server.der --slot 1=server.key --slot 2=ca.der | -
apply-three-trace           | 3 | sample   | -                       | none              | --yes --trace @ALL apply --slot 2=ca.der --remove 4      | -
apply-three-declined        | 3 | sample   | -                       | none              | @ALL apply --slot 2=ca.der                               | y
apply-manifest              | 1 | sample   | -                       | none              | --yes --port @1 apply job.json                           | -
apply-manifest-three-json   | 3 | sample   | -                       | none              | --yes --json @ALL apply job.json                         | -
apply-devices-all-named     | 3 | sample   | -                       | job_all_three     | --yes --json @ALL apply devices.json                     | -
apply-devices-not-named     | 3 | sample   | -                       | job_two_of_three  | --yes @ALL apply devices.json                            | -
apply-devices-not-named-json | 3 | sample  | -                       | job_two_of_three  | --yes --json @ALL apply devices.json                     | -
apply-devices-absent        | 1 | sample   | -                       | job_absent        | --yes --port @1 apply devices.json                       | -
apply-devices-absent-json   | 1 | sample   | -                       | job_absent        | --yes --json --port @1 apply devices.json                | -
apply-refused-stops         | 1 | sample   | --fault refuse-write,slot=1 | none          | --yes --port @1 apply --slot 0=server.der --slot 1=server.key --slot 2=ca.der --remove 5 | -
apply-refused-keep-going    | 1 | sample   | --fault refuse-write,slot=1 | none          | --yes --keep-going --json --port @1 apply --slot 0=server.der --slot 1=server.key --slot 2=ca.der --remove 5 | -
apply-vanish                | 1 | sample   | --fault vanish,slot=2   | none              | --yes --port @1 apply --slot 0=server.der --slot 1=server.key --slot 2=ca.der | -
apply-no-answer             | 1 | sample   | --fault no-answer,slot=1 | none             | --yes --timeout 1 --port @1 apply --slot 0=server.der --slot 1=server.key | -
apply-three-one-vanishes    | 3 | sample   | ;--fault vanish,slot=1  | none              | --yes --json @ALL apply --slot 0=server.der --slot 1=server.key --slot 2=ca.der | -
apply-three-one-silent      | 3 | sample   | ;;--fault no-answer     | none              | --yes --timeout 1 @ALL apply --slot 2=ca.der             | -
cred-key-mismatch           | 1 | sample   | -                       | none              | --yes --port @1 apply --slot 0=server.der --slot 1=wrong.key --slot 2=ca.der | -
cred-key-mismatch-json      | 1 | sample   | -                       | none              | --yes --json --port @1 apply --slot 0=server.der --slot 1=wrong.key | -
cred-key-mismatch-device    | 1 | creds    | -                       | none              | --yes --port @1 apply --slot 1=wrong.key                 | -
cred-expired-server         | 1 | sample   | -                       | none              | --yes --port @1 apply --slot 0=expired.der --slot 1=server.key --slot 2=ca.der | -
cred-key-in-slot-0          | 1 | sample   | -                       | none              | --yes --port @1 apply --slot 0=server.key                | -
cred-key-write-slot-0       | 1 | sample   | -                       | none              | --yes --port @1 write 0 server.key                       | -
cred-no-checks              | 1 | sample   | -                       | none              | --yes --no-checks --port @1 apply --slot 0=server.der --slot 1=wrong.key | -
cred-three-refused          | 3 | sample   | -                       | none              | --yes @ALL apply --slot 0=expired.der --slot 1=server.key | -
backup-one                  | 1 | sample   | -                       | none              | --port @1 backup saved                                   | -
backup-one-json             | 1 | sample   | -                       | none              | --json --port @1 backup saved                            | -
backup-three                | 3 | sample   | -                       | none              | @ALL backup saved                                        | -
backup-three-json           | 3 | sample   | -                       | none              | --json @ALL backup saved                                 | -
backup-vanish               | 1 | sample   | --fault vanish,slot=4   | none              | --port @1 backup saved                                   | -
restore-one                 | 1 | creds    | -                       | sample_backup     | --yes --port @1 restore saved                            | -
restore-one-exact-json      | 1 | sample   | -                       | backup_one        | --yes --exact --json --port @1 restore saved             | -
restore-declined            | 1 | sample   | -                       | backup_one        | --port @1 restore saved                                  | y
restore-three-same          | 3 | creds    | -                       | sample_backup     | --yes @ALL restore saved                                 | -
restore-three-per-device    | 3 | creds    | -                       | backup_three      | --yes --exact @ALL restore saved                         | -
restore-three-per-device-json | 3 | creds  | -                       | backup_three      | --yes --json @ALL restore saved                          | -
restore-three-one-missing   | 3 | creds    | -                       | backup_two_of_three | --yes @ALL restore saved                               | -
check-one                   | 1 | sample   | -                       | none              | --port @1 check                                          | -
check-one-days-json         | 1 | sample   | -                       | none              | --json --port @1 check --days 400                        | -
check-mismatch              | 1 | mismatch | -                       | none              | --port @1 check                                          | -
check-expired-json          | 1 | expired  | -                       | none              | --json --port @1 check --days 10                         | -
check-pem                   | 1 | pem      | -                       | none              | --port @1 check --days 400                               | -
list-pem-json               | 1 | pem      | -                       | none              | --json --port @1 list                                    | -
check-three                 | 3 | sample   | -                       | none              | @ALL check --days 200                                    | -
check-three-json            | 3 | creds    | -                       | none              | --json @ALL check --days 400                             | -
check-three-one-silent      | 3 | sample   | ;--fault no-answer      | none              | --timeout 1 @ALL check                                   | -
journal-list-one            | 1 | sample   | -                       | none              | --journal j.jsonl --port @1 list                         | -
journal-list-three          | 3 | sample   | -                       | none              | --journal j.jsonl @ALL list                              | -
journal-read                | 1 | sample   | -                       | none              | --journal j.jsonl --port @1 read 1 out.key               | -
journal-read-empty          | 1 | sample   | -                       | none              | --journal j.jsonl --port @1 read 9 out.der               | -
journal-read-declined       | 1 | sample   | -                       | none              | --journal j.jsonl --port @1 read 0 existing.crt          | y
journal-list-no-answer      | 1 | sample   | --fault no-answer       | none              | --timeout 1 --journal j.jsonl --port @1 list             | -
journal-list-three-one-silent | 3 | sample | ;--fault no-answer      | none              | --timeout 1 --journal j.jsonl @ALL list                  | -
journal-write               | 1 | sample   | -                       | none              | --journal j.jsonl --port @1 write 6 ca.der               | -
journal-write-declined      | 1 | sample   | -                       | none              | --journal j.jsonl --port @1 write 0 server.der           | y
journal-write-refused       | 1 | sample   | --fault refuse-write    | none              | --yes --journal j.jsonl --port @1 write 7 ca.der         | -
journal-remove              | 1 | sample   | -                       | none              | --yes --journal j.jsonl --port @1 remove 4               | -
journal-remove-declined     | 1 | sample   | -                       | none              | --journal j.jsonl --port @1 remove 4                     | y
journal-apply-one           | 1 | sample   | -                       | none              | --yes --journal j.jsonl --port @1 apply --slot 0=server.der --slot 1=server.key --remove 5 | -
journal-apply-one-failed    | 1 | sample   | --fault refuse-write,slot=1 | none          | --yes --journal j.jsonl --port @1 apply --slot 0=server.der --slot 1=server.key --slot 2=ca.der | -
journal-apply-one-refused   | 1 | sample   | -                       | none              | --yes --journal j.jsonl --port @1 apply --slot 0=server.der --slot 1=wrong.key | -
journal-apply-three-failed  | 3 | sample   | ;--fault refuse-write,slot=1;--fault vanish,slot=2 | none | --yes --journal j.jsonl @ALL apply --slot 0=server.der --slot 1=server.key --slot 2=ca.der | -
journal-apply-devices-absent | 1 | sample  | -                       | job_absent        | --yes --journal j.jsonl --port @1 apply devices.json     | -
journal-backup-one          | 1 | sample   | -                       | none              | --journal j.jsonl --port @1 backup saved                 | -
journal-backup-three        | 3 | sample   | -                       | none              | --journal j.jsonl @ALL backup saved                      | -
journal-backup-vanish       | 1 | sample   | --fault vanish,slot=4   | none              | --journal j.jsonl --port @1 backup saved                 | -
journal-restore-three       | 3 | creds    | -                       | backup_two_of_three | --yes --journal j.jsonl @ALL restore saved             | -
journal-check-one           | 1 | mismatch | -                       | none              | --journal j.jsonl --port @1 check                        | -
EOF
)

# ---------------------------------------------------------------------------------------
# Normalisation. Forks are slow on a loaded build machine, so each capture is a handful of
# sed and awk processes rather than a loop of small ones.
#
# The sed rules map each device's pty to its place in the scenario: /dev/pts/N becomes
# PORTk, the bare name pts/N (line prefixes, table cells) pts/Pk, the backup folder named
# after it pts_Pk and the trace's Open(N) Open(Pk). The forms stay apart, so a change from
# one to another still shows.

write_rules() {
  local k n
  {
    echo "s|$run|WORK|g"
    for k in "${!PORT[@]}"; do
      n=${PORT[k]#/dev/pts/}
      printf '%s\n' "s|/dev/pts/$n\\b|PORT$k|g" "s|\\bpts/$n\\b|pts/P$k|g" \
        "s|\\bpts_$n\\b|pts_P$k|g" "s|Open($n)|Open(P$k)|g"
    done
  } >"$rules"
}

# Lines of concurrent devices come in the order their runs got there. Within each stretch
# of consecutive lines that name a device (by PATTERN), device 1's lines come first, then
# 2's, ...; each device's lines keep their order and every other line stays where it is.
group_by_device() {
  cawk -v pattern="$1" '
    function flush(   k, i) {
      for (k = 1; k <= 9; k++)
        for (i = 1; i <= count[k]; i++) print held[k, i]
      delete count
      delete held
    }
    match($0, pattern) {
      k = substr($0, RSTART, RLENGTH)
      gsub(/[^0-9]/, "", k)
      held[k, ++count[k]] = $0
      next
    }
    { flush(); print }
    END { flush() }'
}
grouped() { # PATTERN DEVICES: group_by_device for a run of several devices
  if [ "$2" -gt 1 ]; then group_by_device "$1"; else cat; fi
}

# The line tools add a final newline, so a missing one is said.
say_missing_newline() {
  if [ -s "$1" ] && [ -n "$(tail -c 1 "$1")" ]; then echo "[no newline at the end]"; fi
}

# Standard output or error: clock times only at the start of a trace line, run times only
# in the table that ends a run of several devices and in the JSON's "seconds".
normalise_output() {
  local file=$1 traced=$2 devices=$3 clock='s/$^//'
  if $traced; then clock='s/^((pts\/P[0-9]: )?)[0-9]{2}:[0-9]{2}:[0-9]{2} /\1hh:mm:ss /'; fi
  csed -f "$rules" "$file" |
    csed -E -e "$clock" -e 's/^( *"seconds": )[0-9.eE+-]+/\1S/' \
      -e '/^port +serial number +outcome +time/,$ s/[0-9]+\.[0-9]+ s/T s/g' |
    port_column | grouped '^pts/P[0-9]: ' "$devices"
  say_missing_newline "$file"
}

# The table's port column is as wide as its longest name, which is one character wider for
# pts/10 than for pts/9: it is padded again to fit the normalised names. Every other column
# keeps the padding the program gave it.
port_column() {
  cawk '
    /^port +serial number +outcome +time/ { table = 1 }
    !table { print; next }
    { row[++n] = $0 }
    END {
      width = 0
      for (i = 1; i <= n; i++) {
        cell[i] = row[i]
        if (match(row[i], /   */)) {
          cell[i] = substr(row[i], 1, RSTART - 1)
          rest[i] = substr(row[i], RSTART + RLENGTH)
        }
        if (length(cell[i]) > width) width = length(cell[i])
      }
      for (i = 1; i <= n; i++) {
        if (cell[i] == row[i]) print row[i]
        else printf "%-" (width + 2) "s%s\n", cell[i], rest[i]
      }
    }'
}

# A journal: each line as jq reads it, without "time" and "seconds"; then a digest of the
# raw bytes with only those two values masked, so that what jq smooths over (spacing,
# escapes, number forms) still shows.
normalise_journal() {
  local file=$1 devices=$2
  jq -R -c '. as $raw | try (fromjson | del(.time, .seconds)) catch ("not JSON: " + $raw)' \
    <"$file" | csed -f "$rules" | grouped '"port":"PORT[0-9]"' "$devices"
  say_missing_newline "$file"
  printf 'raw bytes, time and seconds masked: '
  csed -E -f "$rules" -e 's/"time":"[^"]*"/"time":T/; s/"seconds":[0-9.eE+-]+/"seconds":S/' \
    "$file" | grouped '"port":"PORT[0-9]"' "$devices" | sha256sum | cut -c1-64
}

# The frames a simulator received and answered. A long DATA field is cut to its start,
# length and a digest, which keeps a diff readable and still tells payloads apart.
normalise_frames() {
  cawk '
    BEGIN { digits = "0123456789ABCDEF" }
    match($0, /DATA:[0-9A-F]+/) && RLENGTH > 69 {
      data = substr($0, RSTART + 5, RLENGTH - 5)
      a = 0
      b = 0
      for (i = 1; i <= length(data); i++) {
        c = index(digits, substr(data, i, 1))
        a = (a * 31 + c) % 2147483647
        b = (b * 37 + c) % 2147483629
      }
      $0 = substr($0, 1, RSTART + 4) substr(data, 1, 32) \
        sprintf("...[%d hex, digest %08x%08x]", length(data), a, b) substr($0, RSTART + RLENGTH)
    }
    { print }' "$1"
}

# One line per entry of a folder, sorted by normalised path: type, path, mode, and for a
# file its size and SHA-256 (or, for the JSON and journal files whose content is shown
# normalised, neither), for a link its target.
listing() {
  (
    cd "$1" || exit 1
    find . -mindepth 1 -printf 'E\t%P\t%y\t%m\t%s\t%l\n'
    find . -type f -exec sha256sum {} +
  ) | cawk -F'\t' '
    $1 == "E" { order[++n] = $2; type[$2] = $3; mode[$2] = $4; size[$2] = $5; link[$2] = $6; next }
    { hash[substr($0, 69)] = substr($0, 1, 64) }
    END {
      for (i = 1; i <= n; i++) {
        p = order[i]
        if (type[p] == "d") print "folder " p "/ " mode[p]
        else if (type[p] == "l") print "link " p " -> " link[p]
        else if (type[p] != "f") print "other(" type[p] ") " p
        else if (p ~ /\.jsonl?$/) print "file " p " " mode[p]
        else print "file " p " " mode[p] " " size[p] " bytes sha256 " hash[p]
      }
    }' | csed -f "$rules" | sort -k2,2
}

# What a run added, changed or removed in a folder, given the listing from before it; the
# JSON files among them with their content (a manifest without its "created" time), the
# journals as above.
describe_changes() {
  local root=$1 before=$2 devices=$3 after rel path
  after=$(listing "$root")
  printf '%s\n' "$after" | cawk 'NR == FNR { seen[$0] = 1; next } !seen[$0] && NF' "$before" -
  printf '%s\n' "$after" | cawk 'NR == FNR { name[$2] = 1; next } NF && !name[$2] { print "gone " $2 }' \
    - "$before"
  printf '%s\n' "$after" | cawk 'NR == FNR { seen[$0] = 1; next } !seen[$0] && $1 == "file" && $2 ~ /\.jsonl?$/ { print $2 }' \
    "$before" - | while IFS= read -r rel; do
    path=$(cawk -F'\t' -v want="$rel" '$1 == want { print $2; exit }' "$paths")
    case $rel in
      *.jsonl) normalise_journal "$root/$path" "$devices" ;;
      *)
        csed -E -f "$rules" -e 's/^( *"created": )"[^"]*"/\1"CREATED"/' "$root/$path"
        say_missing_newline "$root/$path"
        ;;
    esac | csed "s|^|    $rel: |"
  done
}

# Normalised path -> real path of each JSON file in the working folder, for the above.
json_paths() {
  (cd "$1" && find . -type f -name '*.json*' -printf '%P\n') >"$paths.raw"
  csed -f "$rules" "$paths.raw" | paste - "$paths.raw" >"$paths"
}

# ---------------------------------------------------------------------------------------
# One side of a scenario.

trim() {
  local -n text=$1
  text=${text#"${text%%[![:space:]]*}"}
  text=${text%"${text##*[![:space:]]}"}
}

# Runs the scenario with binary CLI and leaves its captures in OUT; fails when the harness
# itself could not set the run up.
run_side() {
  local cli=$1 out=$2 devices=$3 seed=$4 simargs=$5 setup=$6 line=$7 input=$8
  local k args=() words=() per_device=() word traced=false code before
  rm -rf "$run" "$out"
  mkdir -p "$run/cwd" "$out"
  cp -a "$inputs/." "$run/cwd/"
  PORT=()
  [ "$simargs" = - ] || IFS=';' read -ra per_device <<<"$simargs"
  for ((k = 1; k <= devices; k++)); do
    cp -a "$seeds/$seed" "$run/device$k"
    read -ra words <<<"${per_device[k - 1]:-}"
    "$devsim" --folder "$run/device$k" --persist --log "${words[@]}" \
      >"$run/sim$k.out" 2>"$run/sim$k.frames" &
    sim_pids+=($!)
  done
  for ((k = 1; k <= devices; k++)); do
    wait_for_path "$run/sim$k.out" || {
      echo "simulator $k did not start" >"$out/harness-error"
      stop_sims
      return 1
    }
    PORT[k]=$found
  done
  (cd "$run/cwd" && "setup_$setup") || {
    echo "setup $setup failed" >"$out/harness-error"
    stop_sims
    return 1
  }
  rules=$run/rules.sed
  paths=$run/json-paths
  write_rules
  before=$run/before
  listing "$run/cwd" >"$before"

  read -ra words <<<"$line"
  for word in "${words[@]}"; do
    case $word in
      @ALL) for ((k = 1; k <= devices; k++)); do args+=(--port "${PORT[k]}"); done ;;
      @[1-9]) args+=("${PORT[${word#@}]}") ;;
      --trace)
        traced=true
        args+=("$word")
        ;;
      *) args+=("$word") ;;
    esac
  done
  if [ "$input" = - ]; then : >"$run/stdin"; else printf '%s\n' "$input" >"$run/stdin"; fi
  printf '%q ' "${args[@]}" >"$run/command"
  (cd "$run/cwd" && exec timeout -k 5 120 "$cli" "${args[@]}" \
    <"$run/stdin" >"$run/stdout" 2>"$run/stderr")
  code=$?
  stop_sims

  json_paths "$run/cwd"
  {
    echo "== exit code"
    echo "$code"
    echo "== standard output"
    normalise_output "$run/stdout" "$traced" "$devices"
    echo "== standard error"
    normalise_output "$run/stderr" "$traced" "$devices"
    for ((k = 1; k <= devices; k++)); do
      echo "== device $k: slot files"
      listing "$run/device$k"
      echo "== device $k: frames received and answered"
      normalise_frames "$run/sim$k.frames"
    done
    echo "== working folder: what the run added, changed or removed"
    describe_changes "$run/cwd" "$before" "$devices"
  } >"$out/capture"
  if $keep; then mv "$run" "$out/run"; fi
  return 0
}

# ---------------------------------------------------------------------------------------

make_inputs
total=0
differ=0
while IFS='|' read -r name devices seed simargs setup line input; do
  trim name
  [ -n "$name" ] || continue
  [[ $name =~ ${QB_COMPARE_ONLY:-.} ]] || continue
  for field in devices seed simargs setup line input; do trim "$field"; done
  total=$((total + 1))
  ok=true
  for side in old new; do
    cli=$old_cli
    [ $side = new ] && cli=$new_cli
    run_side "$cli" "$captures/$side/$name" "$devices" "$seed" "$simargs" "$setup" \
      "$line" "$input" || ok=false
  done
  if $ok && cmp -s "$captures/old/$name/capture" "$captures/new/$name/capture"; then
    echo "same  $name"
  else
    differ=$((differ + 1))
    echo "DIFF  $name"
    if $ok; then
      diff -u --label "old/$name" --label "new/$name" \
        "$captures/old/$name/capture" "$captures/new/$name/capture"
    else
      cat "$captures"/*/"$name"/harness-error 2>/dev/null
    fi
  fi
done <<<"$scenarios"
rm -rf "$run"
echo "$total scenarios, $differ differ"
[ "$differ" -eq 0 ]
