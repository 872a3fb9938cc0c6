#!/usr/bin/env bash
# Lays out the demo site for serving: copies the three roots into DEST (main/, second/, forum/)
# and adds the short film that the film page plays, made here with ffmpeg rather than committed.
# The film is made once and kept; run again, only changed pages are copied.
#   bash demo-site/stage.sh DEST
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
dest="${1:?usage: stage.sh DEST}"
mkdir -p "$dest"
for root in main second forum; do
  mkdir -p "$dest/$root"
  cp -R -u "$here/$root/." "$dest/$root/"
done

film="$dest/main/media/trailer.webm"
if [ ! -s "$film" ]; then
  mkdir -p "$(dirname "$film")"
  # Three seconds of colour bars with a 440 Hz tone, VP8 and Vorbis in WebM: small, and played
  # by the engine's GStreamer plugins from the "good" set.
  ffmpeg -hide_banner -loglevel error -y \
    -f lavfi -i "smptebars=size=320x180:rate=25:duration=3" \
    -f lavfi -i "sine=frequency=440:sample_rate=44100:duration=3" \
    -c:v libvpx -b:v 300k -c:a libvorbis -q:a 2 -shortest -f webm \
    "$film.part"
  mv "$film.part" "$film"
fi
