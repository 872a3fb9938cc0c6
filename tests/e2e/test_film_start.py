"""An MP4 film of the site leaves its first frame, seen from outside: the home page holds only
`<video src=film.mp4 autoplay>` (720p H.264 with an AAC tone), its sound goes to a PulseAudio
server of the test's own with a null sink, and the page reports its film's time to the site
server. The film must play on with its sound stream running, and the engine's media player
(its GStreamer log on the program's stderr) must never see its download buffer fall from full
once the whole file has arrived: that drop is what makes it pause the film to buffer, and when
the report of full that follows at once comes while that pause is under way, the player drops
it and the film stays at its first frame for good. Whether the report comes in time is a race;
the drop itself comes at every start unless the program sets the buffer up, so the drop is what
is checked, with the engine's own buffer size as the case that shows it."""

import re
import shutil
import subprocess
import unittest
import urllib.parse

import harness
from harness import ProgramCase, poll, tearDownModule  # noqa: F401

FILM_PAGE = """<!doctype html><html><head><meta charset="utf-8"><title>film</title></head>
<body style="margin:0;background:#000">
<video id="v" src="/film.mp4" autoplay width="640" height="360"></video>
<script>
const say = what => fetch('/report?' + what + '&t=' + v.currentTime.toFixed(3) + '&state=' + v.readyState,
                          {cache: 'no-store'}).catch(() => {});
for (const e of ['playing', 'waiting', 'error']) v.addEventListener(e, () => say('event=' + e));
setInterval(() => say('event=tick'), 200);
</script></body></html>
"""

# The engine's media player logs every buffering report it handles, and each pause it makes.
MEDIA_LOG = {"GST_DEBUG": "webkitmediaplayer:5", "GST_DEBUG_NO_COLOR": "1"}
BUFFERING_REPORT = re.compile(r"\[Buffering\] mode: GST_BUFFERING_DOWNLOAD, status: ([0-9.]+)%")
PAUSE_FOR_BUFFERING = "[Buffering] Pausing stream for buffering."
# The engine's own first size of its download buffer (WebKit's default).
ENGINE_DEFAULT_BUFFER = {"WPE_SHELL_MEDIA_DISK_CACHE_SIZE_BYTES": "102400"}

_film = None


def setUpModule():  # noqa: N802 (unittest's name)
    global _film
    for tool in ("ffmpeg", "pulseaudio", "pactl"):
        if shutil.which(tool) is None:
            raise unittest.SkipTest(f"{tool} is not installed")
    harness.setUpModule()
    # Eight seconds at 4 Mbit/s: five seconds of it are far more than ten times the engine's
    # own first buffer, as with any film of the site.
    _film = harness._desktop.tmp / "film.mp4"
    subprocess.run(["ffmpeg", "-hide_banner", "-loglevel", "error", "-y",
                    "-f", "lavfi", "-i", "testsrc2=size=1280x720:rate=30",
                    "-f", "lavfi", "-i", "sine=frequency=440:sample_rate=48000", "-t", "8",
                    "-c:v", "libx264", "-preset", "veryfast", "-b:v", "4M", "-pix_fmt", "yuv420p",
                    "-c:a", "aac", "-b:a", "128k", "-movflags", "+faststart", str(_film)],
                   check=True, timeout=120)


class FilmStartTest(ProgramCase):
    def setUp(self):
        super().setUp()
        shutil.copyfile(_film, self.site / "main" / "film.mp4")
        (self.site / "main" / "index.html").write_text(FILM_PAGE, encoding="utf-8")
        self.sound = harness.SoundServer(self.work / "sound")

    def tearDown(self):
        super().tearDown()
        self.sound.stop()

    def reports(self):
        """The page's reports so far, oldest first, as dictionaries of their query."""
        return [dict(urllib.parse.parse_qsl(urllib.parse.urlsplit(target).query))
                for target in self.server.targets(self.main_host) if target.startswith("/report?")]

    def play(self, environment):
        self.start(environment={"PULSE_SERVER": self.sound.address, **MEDIA_LOG, **environment}, wait=False)
        poll(lambda: any(r.get("event") == "playing" for r in self.reports()), timeout=30,
             what="the film to report that it plays")

    def media_log(self):
        return (self.work / "program.log").read_text(encoding="utf-8", errors="replace")

    def buffering_reports(self):
        return [float(value) for value in BUFFERING_REPORT.findall(self.media_log())]

    def buffering_after_full(self):
        """The buffering reports from the first one of a full buffer on (fails if there is none)."""
        reports = self.buffering_reports()
        self.assertIn(100.0, reports, "the engine's media log shows no full download buffer: "
                      "GST_DEBUG did not reach the page's process, or the film was not downloaded")
        return reports[reports.index(100.0):]

    def test_the_film_plays_on_with_its_sound_and_its_buffer_never_falls_from_full(self):
        self.play({})
        poll(lambda: max((float(r.get("t", 0)) for r in self.reports()), default=0) > 1.0, timeout=10,
             what="the film's time to pass one second")
        poll(lambda: self.sound.running_streams() > 0, timeout=5, what="the film's sound stream to run")
        self.assertEqual([r for r in self.buffering_after_full() if r < 100], [],
                         "the download buffer fell from full after the whole film had arrived")
        self.assertNotIn(PAUSE_FOR_BUFFERING, self.media_log())

    def test_with_the_engines_own_buffer_size_the_buffer_falls_from_full_at_the_start(self):
        # A size the user has set is kept; the engine's own one shows the drop the test looks for.
        self.play(ENGINE_DEFAULT_BUFFER)
        def fell_from_full():
            reports = self.buffering_reports()
            return 100.0 in reports and [r for r in reports[reports.index(100.0):] if r < 100]
        poll(fell_from_full, timeout=10, what="the download buffer to fall from full as the film starts "
             "(with the engine's own buffer size; without that drop this film cannot show the fault)")


if __name__ == "__main__":
    unittest.main()
