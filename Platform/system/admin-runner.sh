echo vessamont-admin-started
line=0
for command in "$@"; do
  line=$((line + 1))
  error=$(/bin/sh -c "$command" 2>&1 >/dev/null)
  status=$?
  if [ "$status" -ne 0 ]; then
    printf 'vessamont-admin-failed %s %s\n%s' "$line" "$status" "$error"
    exit "$status"
  fi
done
echo vessamont-admin-done
