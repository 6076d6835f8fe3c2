#!/bin/sh
# A tiny door for the demo: guess a number from 1 to 20 in five tries.
node=${1:-0}
# The shell reads a number with a leading zero as octal, and 08 and 09 as no number at all.
seconds=$(date +%S)
seconds=${seconds#0}
target=$(( ($$ + seconds) % 20 + 1 ))
printf '\r\nGuess the number (node %s). I am thinking of 1..20.\r\n' "$node"
tries=0
while [ $tries -lt 5 ]; do
  tries=$((tries + 1))
  printf 'Try %d: ' "$tries"
  read -r guess || exit 0
  guess=$(printf '%s' "$guess" | tr -dc '0-9')
  if [ -z "$guess" ]; then printf 'Numbers only.\r\n'; continue; fi
  if [ "$guess" -eq "$target" ]; then printf 'Right! Well done.\r\n'; exit 0; fi
  if [ "$guess" -lt "$target" ]; then printf 'Higher.\r\n'; else printf 'Lower.\r\n'; fi
done
printf 'It was %d.\r\n' "$target"
