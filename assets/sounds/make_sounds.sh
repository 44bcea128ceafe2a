#!/usr/bin/env bash
# Synthesises the app's two short chimes (sox) and encodes them as MP3 (ffmpeg).
# Run again only to change them; the results are committed beside this script.
set -euo pipefail
cd "$(dirname "$0")"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# One bell-like note: a sine with its octave, a fast attack and a long decay.
note() { # file frequency length
  sox -n -r 44100 -c 2 "$1" synth "$3" sine "$2" sine "$(( $2 * 2 ))" \
    remix 1v0.8,2v0.2 fade h 0.005 "$3" "$3"
}

# Sent: a quick rising pair of notes.
note "$work/s1.wav" 1319 0.12
note "$work/s2.wav" 1760 0.22
sox "$work/s1.wav" "$work/s2.wav" "$work/send.wav" gain -n -3

# Arrived: a softer falling triad, a little longer.
note "$work/m1.wav" 1047 0.14
note "$work/m2.wav" 880 0.14
note "$work/m3.wav" 659 0.32
sox "$work/m1.wav" "$work/m2.wav" "$work/m3.wav" "$work/here.wav" gain -n -5

for name in send:send_message here:message_here; do
  ffmpeg -loglevel error -y -i "$work/${name%%:*}.wav" -ac 2 -ar 44100 -codec:a libmp3lame -b:a 96k \
    -map_metadata -1 -fflags +bitexact -flags:a +bitexact "${name##*:}.mp3"
done
