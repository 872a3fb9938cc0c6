"""HLS films with hls.js, alone and inside the players that build on it, over MPEG-TS and
fragmented MP4 segments, H.264 and HEVC; the page's own hls.js calls play() before the film's
data has come, at the top of the page and in a frame of the site's second host."""

from players_harness import course_tests, setUpModule, tearDownModule  # noqa: F401

PlayerCourse = course_tests([
    ("hls.js", "hls-ts"),
    ("hls.js-frame", "hls-ts"),
    ("hls.js", "hls-fmp4"),
    ("hls.js", "hls-hevc"),
    ("dplayer", "hls-ts"),
    ("artplayer", "hls-fmp4"),
])
