"""A plain <video src=...> with no player script: MP4, WebM, and an .m3u8 address, which the
program's own hls.js plays; and one with a <track> of no src, which must not hold the film."""

from players_harness import FilmCase, course_tests, setUpModule, tearDownModule  # noqa: F401

PlayerCourse = course_tests([
    ("video", "mp4"),
    ("video", "webm"),
    ("video", "hls-ts"),
])


class TrackWithoutSource(FilmCase):
    def test_it_fails_to_load_as_in_a_browser_and_the_film_plays(self):
        self.play_course("video-track", "mp4")
        # One `error`, the track failed to load (readyState ERROR), and no src of its own.
        self.assertEqual([(r["rs"], r["src"]) for r in self.reports("track-error")], [("3", "null")])
