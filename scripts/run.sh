#!/usr/bin/env bash
# Starts the window from BUILD_DIR. Where there is no display, shows the main
# job on the command line instead: real Ogg files hidden in junk, carved out
# again with quillfen-carve into demo/.
set -euo pipefail

build_dir=${1:?usage: run.sh BUILD_DIR}
repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)

if [[ -n "${DISPLAY:-}" || -n "${WAYLAND_DISPLAY:-}" ]]; then
  if [[ ! -x "$build_dir/app/quillfen" ]]; then
    echo "run: $build_dir/app/quillfen is missing; configure with QUILLFEN_WINDOW=ON" >&2
    exit 1
  fi
  exec "$build_dir/app/quillfen"
fi

echo "run: no display (neither DISPLAY nor WAYLAND_DISPLAY is set), so here is the same job on the command line."

carve="$build_dir/cli/quillfen-carve"
if [[ ! -x "$carve" ]]; then
  echo "run: $carve is missing; configure with QUILLFEN_CLI=ON" >&2
  exit 1
fi

sounds=/usr/share/sounds/freedesktop/stereo
picked=("$sounds/bell.oga" "$sounds/complete.oga" "$sounds/message.oga")
for sound in "${picked[@]}"; do
  [[ -f "$sound" ]] || { echo "run: $sound is missing; 'make setup' installs it" >&2; exit 1; }
done

demo="$repo/demo"
rm -rf "$demo"
mkdir -p "$demo/out"
input="$demo/input.bin"

# Junk around and between the streams: text before, zero bytes and text
# between, a counting byte pattern after. None of it holds "OggS".
{
  printf 'Some other file came first; %.0s' {1..20}
  cat "${picked[0]}"
  head -c 1500 /dev/zero
  cat "${picked[1]}"
  printf 'more data between the streams\n%.0s' {1..40}
  cat "${picked[2]}"
  for byte in $(seq 0 255); do printf "\\x$(printf %02x "$byte")"; done
} >"$input"

echo "run: $input holds $(basename -a "${picked[@]}" | paste -sd, - | sed 's/,/, /g') among $(stat -c %s "$input") bytes"
echo "run: $carve $input $demo/out"
"$carve" --quiet "$input" "$demo/out"

for index in "${!picked[@]}"; do
  number=$((index + 1))
  if cmp -s "${picked[$index]}" "$demo/out/$number.ogg"; then
    echo "run: $demo/out/$number.ogg is an exact copy of $(basename "${picked[$index]}")"
  else
    echo "run: $demo/out/$number.ogg differs from $(basename "${picked[$index]}")" >&2
    exit 1
  fi
done
