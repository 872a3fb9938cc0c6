"""HLS films with hls.js, alone and inside the players that build on it, over MPEG-TS and
fragmented MP4 segments, H.264 and HEVC."""

from players_harness import course_tests, setUpModule, tearDownModule  # noqa: F401

PlayerCourse = course_tests([
    ("hls.js", "hls-ts"),
    ("hls.js", "hls-fmp4"),
    ("hls.js", "hls-hevc"),
    ("dplayer", "hls-ts"),
    ("artplayer", "hls-fmp4"),
])
