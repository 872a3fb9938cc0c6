"""Going back, seen from outside: a page without a film comes back from the engine's memory as
it was left (scrolled where the user left it, its script's state kept, nothing asked of the
site server again), while a page that played a film ends when it is left: its film's
connection to the desktop's session bus (the engine's MPRIS player of that film) is gone once
another page shows, and going back to it loads it again.

Clicks are real X input on the pages' links; the pages tell the site server what they see
(`/report?...` beacons) and the session bus is asked for its media players and connections."""

import shutil
import unittest
import urllib.parse

import harness
from harness import ProgramCase, poll, tearDownModule  # noqa: F401

# Where the browser box stands in the window's client area.
BROWSER_LEFT, BROWSER_TOP = -21, -1
# Page coordinates of the pages' fixed links (their centres).
LINK_AT = (150, 60)
MPRIS_PREFIX = "org.mpris.MediaPlayer2."
PAGE_MODULE = "libtavrel-page-memory.so"
# The arenas the program lets a page process make besides its main one.
PAGE_PROCESS_ARENAS = 1


def setUpModule():  # noqa: N802 (unittest's name)
    for tool in ("pulseaudio", "pactl", "dbus-send"):
        if shutil.which(tool) is None:
            raise unittest.SkipTest(f"{tool} is not installed")
    harness.setUpModule()

REPORT = """<script>
function report(what) {
  navigator.sendBeacon('/report?page=' + PAGE + '&' + what);
}
</script>"""

LINK_STYLE = """<style>
html, body { margin: 0; }
a.go { position: fixed; left: 50px; top: 30px; width: 200px; height: 60px; background: #2b5797;
       color: #fff; display: block; }
</style>"""

# A tall page the user scrolls down; its state lives in a script variable.
CATALOGUE = f"""<!doctype html><html><head><meta charset="utf-8"><title>catalogue</title>{LINK_STYLE}
</head><body><script>const PAGE = 'catalogue';</script>{REPORT}
<a class="go" href="/film.html">film</a>
<div style="height: 5000px; background: linear-gradient(#fff, #888)"></div>
<script>
const state = Math.random().toString(36).slice(2);
// The engine puts the page back where it was scrolled just after it shows it again.
addEventListener('pageshow', e => requestAnimationFrame(() => setTimeout(() =>
    report('event=pageshow&persisted=' + e.persisted + '&state=' + state + '&y=' + Math.round(scrollY)), 100)));
let scrolled = null;
addEventListener('scroll', () => {{
  clearTimeout(scrolled);
  scrolled = setTimeout(() => report('event=scrolled&state=' + state + '&y=' + Math.round(scrollY)), 300);
}});
</script></body></html>"""

# A film with its sound, looping; the link goes back, or on to another page.
FILM = f"""<!doctype html><html><head><meta charset="utf-8"><title>film</title>{LINK_STYLE}</head>
<body><script>const PAGE = 'film';</script>{REPORT}
<a class="go" href="LINK_TARGET">LINK_TEXT</a>
<video id="v" src="/media/trailer.webm" autoplay loop style="position: fixed; left: 300px; top: 30px; width: 320px"></video>
<script>
addEventListener('pageshow', e => report('event=pageshow&persisted=' + e.persisted));
v.addEventListener('playing', () => report('event=playing'), {{once: true}});
</script></body></html>"""

OTHER = f"""<!doctype html><html><head><meta charset="utf-8"><title>other</title>{LINK_STYLE}</head>
<body><script>const PAGE = 'other';</script>{REPORT}
<a class="go" href="javascript:history.back()">back</a>
<script>addEventListener('pageshow', e => report('event=pageshow&persisted=' + e.persisted));</script>
</body></html>"""


class BackToPagesTest(ProgramCase):
    def setUp(self):
        super().setUp()
        main = self.site / "main"
        (main / "index.html").write_text(CATALOGUE, encoding="utf-8")
        (main / "other.html").write_text(OTHER, encoding="utf-8")
        self.sound = harness.SoundServer(self.work / "sound")

    def tearDown(self):
        super().tearDown()
        self.sound.stop()

    def film_page(self, link_target, link_text):
        (self.site / "main" / "film.html").write_text(
            FILM.replace("LINK_TARGET", link_target).replace("LINK_TEXT", link_text), encoding="utf-8")

    def start_on_catalogue(self):
        self.start(environment={"PULSE_SERVER": self.sound.address})
        _, self.origin = self.controls_by_name()
        self.wait_report(page="catalogue", event="pageshow")

    # What the pages told the server, and what the server was asked for.
    def reports(self, **match):
        found = []
        for target in self.server.targets(self.main_host):
            if target.startswith("/report?"):
                report = dict(urllib.parse.parse_qsl(urllib.parse.urlsplit(target).query))
                if all(report.get(k) == v for k, v in match.items()):
                    found.append(report)
        return found

    def wait_report(self, count=1, timeout=20, **match):
        return poll(lambda: self.reports(**match)[count - 1:] or None, timeout=timeout,
                    what=f"report #{count} of {match}")[0]

    def page_requests(self, path):
        return [t for t in self.server.targets(self.main_host) if t == path]

    # The session bus, as the desktop's media controls see it.
    def bus_names(self):
        out = self.desktop.run("dbus-send", "--session", "--print-reply", "--dest=org.freedesktop.DBus",
                               "/org/freedesktop/DBus", "org.freedesktop.DBus.ListNames", check=False)
        return [line.strip().split('"')[1] for line in out.splitlines() if line.strip().startswith('string "')]

    def media_players(self):
        return [name for name in self.bus_names() if name.startswith(MPRIS_PREFIX)]

    def connections(self):
        return len([name for name in self.bus_names() if name.startswith(":")])

    def click_link(self):
        x = self.origin[0] + BROWSER_LEFT + LINK_AT[0]
        y = self.origin[1] + BROWSER_TOP + LINK_AT[1]
        self.program.click_at(x, y)

    def scroll_catalogue(self):
        """Scrolls the catalogue down with the mouse wheel; returns its state and position."""
        x = self.origin[0] + BROWSER_LEFT + 400
        y = self.origin[1] + BROWSER_TOP + 250
        self.desktop.xdotool("mousemove", str(x), str(y))
        self.desktop.xdotool("click", "--repeat", "8", "--delay", "30", "5")
        scrolled = self.wait_report(page="catalogue", event="scrolled")
        self.assertGreater(int(scrolled["y"]), 200, "the wheel did not scroll the catalogue")
        # The last report after the wheel has stopped.
        poll(lambda: self.reports(page="catalogue", event="scrolled")[-1]["y"] == scrolled["y"] or None, timeout=2)
        return self.reports(page="catalogue", event="scrolled")[-1]

    def play_film(self):
        played = len(self.reports(page="film", event="playing"))
        self.click_link()
        self.wait_report(page="film", event="playing", count=played + 1)
        return poll(lambda: self.media_players() or None, timeout=10, what="the film's media player on the bus")

    def test_back_to_a_page_without_a_film_shows_it_as_it_was_left_and_ends_the_film(self):
        self.film_page("javascript:history.back()", "back")
        self.start_on_catalogue()
        left = self.scroll_catalogue()
        connections_before = self.connections()
        self.play_film()

        self.click_link()  # the film page's own "back"
        shown = self.wait_report(page="catalogue", event="pageshow", count=2)
        self.assertEqual(shown["persisted"], "true", "the catalogue was loaded again instead of shown from memory")
        self.assertEqual(shown["state"], left["state"], "the catalogue's script state was lost")
        self.assertEqual(shown["y"], left["y"], "the catalogue's scroll position was lost")
        self.assertEqual(len(self.page_requests("/")), 1, "the catalogue was asked of the server again")
        # The film's page went with its film: no media player is left on the bus, and the
        # bus has the connections it had before the film.
        poll(lambda: not self.media_players(), timeout=5, what="the film's media player to leave the bus")
        poll(lambda: self.connections() <= connections_before or None, timeout=5,
             what=f"the bus connections to fall back to {connections_before} (now {self.connections()})")

    def test_back_to_a_page_that_played_a_film_loads_it_again_and_its_film_plays(self):
        self.film_page("/other.html", "other")
        self.start_on_catalogue()
        self.play_film()
        self.assertEqual(len(self.page_requests("/film.html")), 1)

        self.click_link()  # on to the other page
        self.wait_report(page="other", event="pageshow")
        poll(lambda: not self.media_players(), timeout=5, what="the film's media player to leave the bus")

        self.click_link()  # the other page's "back"
        poll(lambda: len(self.page_requests("/film.html")) == 2 or None, timeout=10,
             what="the film page to be asked of the server again")
        self.wait_report(page="film", event="playing", count=2)
        players = poll(lambda: self.media_players() or None, timeout=10, what="the film's media player on the bus")
        self.assertEqual(len(players), 1, f"media players on the bus: {players}")

    def test_the_page_process_shares_few_arenas_and_gives_a_left_film_s_memory_back(self):
        # Without it, what a film's threads freed stays with the page process for its life.
        self.film_page("/other.html", "other")
        self.start_on_catalogue()
        self.play_film()
        mapped = self.program.page_process_maps(PAGE_MODULE)
        self.assertTrue(mapped, "no page process found under the program")
        self.assertTrue(all(mapped.values()), f"page processes without {PAGE_MODULE}: {mapped}")
        # Its threads share a few arenas, the film's ones included (one each without the limit:
        # some twenty here).
        arenas = self.program.page_process_arenas()
        self.assertTrue(all(count <= PAGE_PROCESS_ARENAS for count in arenas.values()),
                        f"arenas besides the main one, by page process: {arenas}")
        # And the memory is asked back when the film's page is left: the page process lives on.
        self.click_link()
        self.wait_report(page="other", event="pageshow")
        poll(lambda: not self.media_players(), timeout=5, what="the film's media player to leave the bus")
        self.assertEqual(sorted(self.program.page_process_maps(PAGE_MODULE)), sorted(mapped))


if __name__ == "__main__":
    unittest.main()
