"""A plain <video src=...> with no player script: MP4, WebM, and an .m3u8 address, which the
program's own hls.js plays."""

from players_harness import course_tests, setUpModule, tearDownModule  # noqa: F401

PlayerCourse = course_tests([
    ("video", "mp4"),
    ("video", "webm"),
    ("video", "hls-ts"),
])
