"""Site pages that play one stream with one player, as a film site builds them: the player's
own dist files from node_modules (installed by `npm ci` from package-lock.json), the film
starting by itself with its sound, and the probe (probe.js) reporting to the site server."""

import pathlib
import shutil

HERE = pathlib.Path(__file__).resolve().parent
MODULES = HERE / "node_modules"

# Files each player needs, relative to node_modules.
PLAYER_FILES = {
    "hls.js": ["hls.js/dist/hls.min.js"],
    "dplayer": ["hls.js/dist/hls.min.js", "dplayer/dist/DPlayer.min.js"],
    "artplayer": ["hls.js/dist/hls.min.js", "artplayer/dist/artplayer.js"],
    "xgplayer": ["xgplayer/dist/index.min.js", "xgplayer/dist/index.min.css"],
    "video.js": ["video.js/dist/video.min.js", "video.js/dist/video-js.min.css"],
    "video.js-vhs": ["video.js/dist/video.min.js", "video.js/dist/video-js.min.css"],
    "dash.js": ["dashjs/dist/dash.all.min.js"],
    "shaka": ["shaka-player/dist/shaka-player.compiled.js"],
    "video": [],
    "video-track": [],
}

# The page's own fullscreen button, for players whose build has no controls of its own.
PAGE_BUTTON = ('<button id="fs" style="position:absolute;left:60px;top:300px;width:120px;height:40px">全屏</button>\n'
               '<script>document.getElementById("fs").onclick = () => window.film.video.requestFullscreen();</script>')

# What video.js says when it gives up on a film: its error (which hides its controls, the
# fullscreen button among them) and the steps of its HLS player that lead there, such as
# taking its only rendition out of play, so that a course that stops says why.
VIDEOJS_ERRORS = """<script>
player.on("error", () => {
  const error = player.error() || {};
  report("player-error", {code: String(error.code), message: String(error.message)});
});
player.ready(() => player.tech({IWillNotUseThisInPlugins: true}).on("usage", (e) => {
  if (/exclusion|error/.test(e.name)) report("player-usage", {name: e.name});
}));
</script>"""

PLAYERS = {
    "hls.js": """<video id="v" width="640" height="280"></video>
<script>
const video = document.getElementById("v");
const hls = new Hls();
hls.loadSource(FILM);
hls.attachMedia(video);
video.play().catch((e) => report("play-refused", {message: String(e)}));
window.film = {video, seek: (t) => { video.currentTime = t; }, fullscreenButton: () => document.getElementById("fs")};
</script>""" + PAGE_BUTTON,
    "dplayer": """<div id="player" style="width:640px;height:300px"></div>
<script>
const dp = new DPlayer({container: document.getElementById("player"), autoplay: true, video: {url: FILM}});
window.film = {video: dp.video, seek: (t) => dp.seek(t),
               fullscreenButton: () => document.querySelector(".dplayer-full-icon")};
</script>""",
    "artplayer": """<div id="player" style="width:640px;height:300px"></div>
<script>
const art = new Artplayer({container: "#player", url: FILM, autoplay: true, fullscreen: true,
  customType: {m3u8: (video, url, player) => { const hls = new Hls(); hls.loadSource(url); hls.attachMedia(video);
                                               player.on("destroy", () => hls.destroy()); }}});
art.on("ready", () => { window.film = {video: art.video, seek: (t) => { art.seek = t; },
                        fullscreenButton: () => document.querySelector(".art-control-fullscreen")}; });
</script>""",
    "xgplayer": """<div id="player"></div>
<script>
const player = new Player({id: "player", url: FILM, autoplay: true, width: 640, height: 300});
window.film = {video: player.media || document.querySelector("#player video"), seek: (t) => { player.currentTime = t; },
               fullscreenButton: () => document.querySelector(".xgplayer-fullscreen")};
</script>""",
    "video.js": """<video id="v" class="video-js" width="640" height="300" controls></video>
<script>
const player = videojs("v", {autoplay: true, sources: [{src: FILM, type: FILM_TYPE}]});
player.ready(() => { window.film = {video: document.querySelector("#v video") || document.querySelector("video"),
                                    seek: (t) => player.currentTime(t),
                                    fullscreenButton: () => document.querySelector(".vjs-fullscreen-control")}; });
</script>""" + VIDEOJS_ERRORS,
    # video.js with its own HLS player (VHS) over Media Source Extensions whatever the element
    # says it plays, as some sites set it up.
    "video.js-vhs": """<video id="v" class="video-js" width="640" height="300" controls></video>
<script>
const player = videojs("v", {autoplay: true, sources: [{src: FILM, type: FILM_TYPE}],
                             html5: {vhs: {overrideNative: true}, nativeAudioTracks: false, nativeVideoTracks: false}});
player.ready(() => { window.film = {video: document.querySelector("#v video") || document.querySelector("video"),
                                    seek: (t) => player.currentTime(t),
                                    fullscreenButton: () => document.querySelector(".vjs-fullscreen-control")}; });
</script>""" + VIDEOJS_ERRORS,
    "dash.js": """<video id="v" width="640" height="280"></video>
<script>
const video = document.getElementById("v");
const player = dashjs.MediaPlayer().create();
player.initialize(video, FILM, true);
window.film = {video, seek: (t) => player.seek(t), fullscreenButton: () => document.getElementById("fs")};
</script>""" + PAGE_BUTTON,
    "shaka": """<video id="v" width="640" height="280" autoplay></video>
<script>
shaka.polyfill.installAll();
const video = document.getElementById("v");
const player = new shaka.Player();
player.attach(video).then(() => player.load(FILM)).catch((e) => report("player-error", {message: String(e.code)}));
window.film = {video, seek: (t) => { video.currentTime = t; }, fullscreenButton: () => document.getElementById("fs")};
</script>""" + PAGE_BUTTON,
    "video": """<video id="v" width="640" height="280" autoplay src="FILM_ADDRESS"></video>
<script>
const video = document.getElementById("v");
window.film = {video, seek: (t) => { video.currentTime = t; }, fullscreenButton: () => document.getElementById("fs")};
</script>""" + PAGE_BUTTON,
    # A plain <video> with a metadata <track> of no src that the page shows to its script
    # (mode "hidden"), as video.js's own HLS player adds one for its segments.
    "video-track": """<video id="v" width="640" height="280" autoplay><track kind="metadata" label="segments"></video>
<script>
const video = document.getElementById("v");
const track = video.querySelector("track");
track.addEventListener("error", () => report("track-error", {rs: track.readyState, src: String(track.getAttribute("src"))}));
video.textTracks[0].mode = "hidden";
video.src = "FILM_ADDRESS";
window.film = {video, seek: (t) => { video.currentTime = t; }, fullscreenButton: () => document.getElementById("fs")};
</script>""" + PAGE_BUTTON,
}

# Players whose film page is a frame on the site's second host inside the home page, as film
# sites embed a player served from another of their hosts.
FRAMED = {"hls.js-frame": "hls.js"}

# The home page around such a frame. It tells the frame where the frame stands on the page, for
# the fullscreen step, which a cross-origin frame cannot read for itself.
FRAME_PAGE = """<!DOCTYPE html>
<html><head><meta charset="utf-8"><title>{title}</title>
<style>body {{ margin: 0 0 0 30px; background: #222 }} iframe {{ border: 0; width: 660px; height: 360px }}</style>
</head><body>
<iframe id="frame" src="{address}" allow="autoplay; fullscreen" allowfullscreen></iframe>
<script>
const frame = document.getElementById("frame");
setInterval(() => {{
  const box = frame.getBoundingClientRect();
  frame.contentWindow.postMessage({{frameOffset: {{x: Math.round(box.left), y: Math.round(box.top)}}}}, "*");
}}, 250);
</script>
</body></html>
"""

MIME_TYPES = {"hls-ts": "application/x-mpegURL", "hls-ts-no-b": "application/x-mpegURL", "hls-fmp4": "application/x-mpegURL",
              "hls-hevc": "application/x-mpegURL", "dash": "application/dash+xml", "mp4": "video/mp4",
              "webm": "video/webm"}


def write_framed_page(main_root, second_root, second_base, player, kind, film_path):
    """Writes the home page of `main_root` around a frame of `second_base` that holds the page
    of `player` (one of FRAMED), whose film and files are under `second_root`."""
    write_page(second_root, FRAMED[player], kind, film_path, name="film.html")
    page = FRAME_PAGE.format(title=f"{player} {kind}", address=second_base.rstrip("/") + "/film.html")
    (pathlib.Path(main_root) / "index.html").write_text(page, encoding="utf-8")


def write_page(site_root, player, kind, film_path, name="index.html"):
    """Writes the page for `player` playing `film_path` (an address path on the site) and copies
    the player's files beside it."""
    site_root = pathlib.Path(site_root)
    site_root.mkdir(parents=True, exist_ok=True)
    for relative in PLAYER_FILES[player]:
        target = site_root / "players" / relative
        target.parent.mkdir(parents=True, exist_ok=True)
        shutil.copyfile(MODULES / relative, target)
    heads = []
    for relative in PLAYER_FILES[player]:
        if relative.endswith(".css"):
            heads.append(f'<link rel="stylesheet" href="/players/{relative}">')
        else:
            heads.append(f'<script src="/players/{relative}"></script>')
    shutil.copyfile(HERE / "probe.js", site_root / "probe.js")
    body = PLAYERS[player].replace("FILM_ADDRESS", film_path)
    page = f"""<!DOCTYPE html>
<html><head><meta charset="utf-8"><title>{player} {kind}</title>
<style>body {{ margin: 0 0 0 30px; background: #222; color: #eee }}</style>
<script src="/probe.js"></script>
<script>const FILM = {film_path!r}; const FILM_TYPE = {MIME_TYPES[kind]!r};</script>
{chr(10).join(heads)}
</head><body>
{body}
</body></html>
"""
    (site_root / name).write_text(page, encoding="utf-8")
