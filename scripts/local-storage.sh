# Sourced by the scripts that need the local storage (an OpenSSH sshd serving
# SFTP and an HTTPS server with the service's web endpoints). Needs root.
#
#   start_local_storage FOLDER   starts it, with its pipes in FOLDER, and
#                                exports NORVI_SERVICE_URL, NORVI_STORAGE_DOMAIN
#                                and NORVI_CA_FILE
#   storage_field NAME           a field of its description (user, password,
#                                port, dataFolder, ...)
#   stop_local_storage           stops it (its data folder goes with it)

storage_pid=
storage_info=

start_local_storage() {
  local folder=$1
  mkfifo "$folder/storage-in" "$folder/storage-out"
  /usr/bin/python3 tests/support/storage/local_storage.py <"$folder/storage-in" >"$folder/storage-out" &
  storage_pid=$!
  exec {storage_in}>"$folder/storage-in"
  exec {storage_out}<"$folder/storage-out"
  if ! read -r -t 60 -u "$storage_out" storage_info; then
    echo "The local storage did not start." >&2
    return 1
  fi
  NORVI_SERVICE_URL=$(storage_field serviceURL)
  NORVI_STORAGE_DOMAIN=$(storage_field storageDomain)
  NORVI_CA_FILE=$(storage_field caFile)
  export NORVI_SERVICE_URL NORVI_STORAGE_DOMAIN NORVI_CA_FILE
}

storage_field() {
  /usr/bin/python3 -c 'import json, sys; print(json.loads(sys.argv[1])[sys.argv[2]])' "$storage_info" "$1"
}

stop_local_storage() {
  if [[ -n $storage_pid ]]; then
    # The storage stops (and removes its data folder) when its input closes.
    exec {storage_in}>&- 2>/dev/null || true
    wait "$storage_pid" 2>/dev/null || true
    storage_pid=
  fi
}
