"""The other players of the field: DASH with dash.js and with shaka-player, MP4 with xgplayer."""

from players_harness import course_tests, setUpModule, tearDownModule  # noqa: F401

PlayerCourse = course_tests([
    ("dash.js", "dash"),
    ("shaka", "dash"),
    ("xgplayer", "mp4"),
])
