#!/usr/bin/env bash
# Makes the benchmark's two films once and keeps them: 60 s of a moving test picture with fine
# noise (so the decoder works as on a real film, not on flat colour) and a tone.
#   film-720p.mp4          1280x720, 30 fps, H.264 High ~3 Mbit/s + AAC, moov at the front
#   film-1080p/index.m3u8  1920x1080, 30 fps, H.264 High ~6 Mbit/s + AAC, 4 s MPEG-TS segments
#   bash bench/playback/make_streams.sh DEST
set -euo pipefail
dest="${1:?usage: make_streams.sh DEST}"
mkdir -p "$dest"
seconds=60

picture() {  # size
  echo "testsrc2=size=$1:rate=30:duration=$seconds,noise=alls=12:allf=t"
}
tone="sine=frequency=440:sample_rate=48000:duration=$seconds"
video_options=(-c:v libx264 -preset veryfast -profile:v high -pix_fmt yuv420p -g 60 -keyint_min 60 -sc_threshold 0)
audio_options=(-c:a aac -b:a 128k -ac 2)

if [ ! -s "$dest/film-720p.mp4" ]; then
  ffmpeg -hide_banner -loglevel error -y -f lavfi -i "$(picture 1280x720)" -f lavfi -i "$tone" \
    "${video_options[@]}" -b:v 3M -maxrate 3M -bufsize 6M "${audio_options[@]}" \
    -movflags +faststart -shortest "$dest/film-720p.part.mp4"
  mv "$dest/film-720p.part.mp4" "$dest/film-720p.mp4"
fi

if [ ! -s "$dest/film-1080p/index.m3u8" ]; then
  rm -rf "$dest/film-1080p.part"
  mkdir -p "$dest/film-1080p.part"
  ffmpeg -hide_banner -loglevel error -y -f lavfi -i "$(picture 1920x1080)" -f lavfi -i "$tone" \
    "${video_options[@]}" -b:v 6M -maxrate 6M -bufsize 12M "${audio_options[@]}" -shortest \
    -f hls -hls_time 4 -hls_playlist_type vod -hls_segment_type mpegts \
    -hls_segment_filename "$dest/film-1080p.part/segment-%03d.ts" "$dest/film-1080p.part/index.m3u8"
  rm -rf "$dest/film-1080p"
  mv "$dest/film-1080p.part" "$dest/film-1080p"
fi
