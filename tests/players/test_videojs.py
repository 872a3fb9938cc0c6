"""video.js as sites use it: its default set-up picks the path by what the element says it
plays, HLS (MPEG-TS and fragmented MP4 segments) and WebM; and with its own HLS player over
Media Source Extensions whatever the element says (`overrideNative`), as sites set it to have
the same player on every browser."""

from players_harness import course_tests, setUpModule, tearDownModule  # noqa: F401

PlayerCourse = course_tests([
    ("video.js", "hls-ts"),
    ("video.js", "hls-fmp4"),
    ("video.js", "webm"),
    ("video.js-vhs", "hls-ts"),
    ("video.js-vhs", "hls-fmp4"),
])
