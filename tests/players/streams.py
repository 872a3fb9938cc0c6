"""The films the players play, made with ffmpeg from its own test sources and kept in a cache
folder: colour bars with a running clock and a steady 440 Hz sine, long enough that a seek to
the middle lands well inside a stream of several segments.

Each kind is made once per recipe: a kind whose recipe changes is made again."""

import fcntl
import hashlib
import json
import pathlib
import shutil
import subprocess
import tempfile

SECONDS = 24
SOURCES = ["-f", "lavfi", "-i", f"testsrc2=size=320x180:rate=25:duration={SECONDS}",
           "-f", "lavfi", "-i", f"sine=frequency=440:sample_rate=48000:duration={SECONDS}"]
# x264's defaults (High profile, three B-frames in a pyramid, three references), as films are
# encoded; a key frame every two seconds so that every segment starts with one.
H264 = ["-c:v", "libx264", "-pix_fmt", "yuv420p", "-g", "50", "-keyint_min", "50", "-sc_threshold", "0"]
AAC = ["-c:a", "aac", "-b:a", "96k", "-ac", "2"]

# kind: (file the players are given, ffmpeg arguments after the sources; {dir} is the kind's folder)
KINDS = {
    "hls-ts": ("index.m3u8", H264 + AAC + ["-f", "hls", "-hls_time", "2", "-hls_list_size", "0",
                                           "-hls_playlist_type", "vod", "-hls_segment_type", "mpegts",
                                           "-hls_segment_filename", "{dir}/segment%02d.ts"]),
    # The same without B-frames: every frame's decode time is its presentation time.
    "hls-ts-no-b": ("index.m3u8", H264 + ["-bf", "0"] + AAC + ["-f", "hls", "-hls_time", "2", "-hls_list_size", "0",
                                                          "-hls_playlist_type", "vod", "-hls_segment_type", "mpegts",
                                                          "-hls_segment_filename", "{dir}/segment%02d.ts"]),
    "hls-fmp4": ("index.m3u8", H264 + AAC + ["-f", "hls", "-hls_time", "2", "-hls_list_size", "0",
                                             "-hls_playlist_type", "vod", "-hls_segment_type", "fmp4",
                                             "-hls_fmp4_init_filename", "init.mp4",
                                             "-hls_segment_filename", "{dir}/segment%02d.m4s"]),
    "hls-hevc": ("index.m3u8", ["-c:v", "libx265", "-preset", "ultrafast", "-pix_fmt", "yuv420p", "-tag:v", "hvc1",
                                "-x265-params", "keyint=50:min-keyint=50:scenecut=0:log-level=error"]
                 + AAC + ["-f", "hls", "-hls_time", "2", "-hls_list_size", "0", "-hls_playlist_type", "vod",
                          "-hls_segment_type", "fmp4", "-hls_fmp4_init_filename", "init.mp4",
                          "-hls_segment_filename", "{dir}/segment%02d.m4s"]),
    "dash": ("manifest.mpd", H264 + AAC + ["-f", "dash", "-seg_duration", "2", "-use_template", "1",
                                           "-use_timeline", "0", "-init_seg_name", "init-$RepresentationID$.m4s",
                                           "-media_seg_name", "chunk-$RepresentationID$-$Number%03d$.m4s"]),
    "mp4": ("film.mp4", H264 + AAC + ["-movflags", "+faststart"]),
    "webm": ("film.webm", ["-c:v", "libvpx-vp9", "-b:v", "400k", "-deadline", "realtime", "-cpu-used", "8",
                           "-g", "50", "-c:a", "libopus", "-b:a", "96k"]),
}


def _recipe(kind):
    return hashlib.sha256(json.dumps([SOURCES, KINDS[kind]]).encode()).hexdigest()


def make(cache, kind):
    """The folder holding `kind`, made if the cache has not got it for the current recipe."""
    cache = pathlib.Path(cache)
    folder = cache / kind
    stamp = cache / f"{kind}.recipe"
    if stamp.exists() and stamp.read_text() == _recipe(kind) and folder.is_dir():
        return folder
    cache.mkdir(parents=True, exist_ok=True)
    # Suites run side by side: each makes the kind in a folder of its own and the first to
    # finish puts it in place.
    work = pathlib.Path(tempfile.mkdtemp(prefix=f"{kind}.", dir=cache))
    main, arguments = KINDS[kind]
    arguments = [a.replace("{dir}", str(work)) for a in arguments]
    subprocess.run(["ffmpeg", "-hide_banner", "-loglevel", "error", "-y", *SOURCES, *arguments, str(work / main)],
                   check=True, cwd=work, timeout=300)
    with open(cache / ".lock", "w") as lock:
        fcntl.flock(lock, fcntl.LOCK_EX)
        if not (stamp.exists() and stamp.read_text() == _recipe(kind) and folder.is_dir()):
            shutil.rmtree(folder, ignore_errors=True)
            work.rename(folder)
            stamp.write_text(_recipe(kind))
    shutil.rmtree(work, ignore_errors=True)
    return folder


def main_file(kind):
    return KINDS[kind][0]


def install(cache, kind, site_root):
    """Puts `kind` at /films/KIND/ under site_root and returns its address path. A copy, not a
    link: the site server serves nothing whose real path lies outside its root."""
    folder = make(cache, kind)
    shutil.copytree(folder, pathlib.Path(site_root) / "films" / kind, dirs_exist_ok=True)
    return f"/films/{kind}/{main_file(kind)}"
