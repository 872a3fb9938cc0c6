// Reports what the page's film does to the site server (GET /log?...; the server's request log
// keeps every address, so a 404 is answer enough), and runs the film through its course by the
// player's own API: three seconds of play, a seek to the middle, then twenty seeks in a row.
// A page sets window.film = {video, seek(t), fullscreenButton()} once its player is built.
(function () {
  "use strict";
  const started = performance.now();
  function report(event, fields) {
    const query = new URLSearchParams(Object.assign({ev: event, at: Math.round(performance.now() - started)}, fields));
    fetch("/log?" + query.toString(), {cache: "no-store"}).catch(() => {});
  }
  window.report = report;
  window.addEventListener("error", (e) => report("page-error", {message: String(e.message)}));

  // Each source buffer a Media Source Extensions player makes, for what it holds.
  const sourceBuffers = [];
  if (window.MediaSource) {
    const addSourceBuffer = MediaSource.prototype.addSourceBuffer;
    MediaSource.prototype.addSourceBuffer = function (type) {
      const buffer = addSourceBuffer.call(this, type);
      sourceBuffers.push({type: String(type).split(";")[0], buffer});
      return buffer;
    };
  }
  function ranges(r, digits) {
    const out = [];
    for (let i = 0; i < r.length; i++) out.push(r.start(i).toFixed(digits) + "-" + r.end(i).toFixed(digits));
    return out.join(",");
  }
  function sourceBufferState() {
    return sourceBuffers.map(({type, buffer}) => {
      try {
        return type + ":" + ranges(buffer.buffered, 3);
      } catch (e) {
        return type + ":gone";
      }
    }).join(" ");
  }
  function state(v) {
    return {t: v.currentTime.toFixed(2), d: String(v.duration), paused: v.paused, rs: v.readyState, buf: ranges(v.buffered, 1),
            sb: sourceBufferState(), err: v.error ? v.error.code : 0, src: String(v.currentSrc).slice(0, 8)};
  }
  function sleep(ms) { return new Promise((resolve) => setTimeout(resolve, ms)); }

  // Resolves once the film has played `span` seconds past `from`, or with false after `limit` ms.
  async function playsPast(v, from, span, limit) {
    const deadline = performance.now() + limit;
    while (performance.now() < deadline) {
      if (!v.seeking && v.currentTime >= from + span && !v.paused) return true;
      await sleep(50);
    }
    return false;
  }

  // A film in a frame of another host learns from the page around it where the frame stands.
  let frameOffset = {x: 0, y: 0};
  window.addEventListener("message", (e) => {
    if (window.parent !== window && e.source === window.parent && e.data && e.data.frameOffset) frameOffset = e.data.frameOffset;
  });
  function fullscreenButtonBox() {
    const button = window.film.fullscreenButton();
    if (!button) return null;
    const box = button.getBoundingClientRect();
    return {x: Math.round(frameOffset.x + box.left + box.width / 2), y: Math.round(frameOffset.y + box.top + box.height / 2)};
  }

  async function course() {
    while (!window.film || !window.film.video) await sleep(50);
    const v = window.film.video;
    // Every seek the page sees starts with one `seeking` and ends with one `seeked`.
    const seen = {seeking: 0, seeked: 0};
    for (const name of ["playing", "waiting", "stalled", "seeking", "seeked", "ended", "error"]) {
      v.addEventListener(name, () => {
        if (name in seen) seen[name]++;
        report("media", Object.assign({name}, state(v)));
      });
    }
    document.addEventListener("fullscreenchange", () => report("fullscreen", {on: document.fullscreenElement !== null,
                                                                             w: innerWidth, h: innerHeight}));
    setInterval(() => report("state", state(v)), 500);

    if (!(await playsPast(v, 0, 3, 20000))) return report("stuck", Object.assign({step: "start"}, state(v)));
    report("passed-3s", Object.assign({seekings: seen.seeking, seekeds: seen.seeked}, state(v)));
    const middle = Math.floor(v.duration / 2);
    window.film.seek(middle);
    if (!(await playsPast(v, middle, 1, 15000))) return report("stuck", Object.assign({step: "middle"}, state(v)));
    report("went-on-from-middle", state(v));
    const last = Math.floor(v.duration) - 3;
    for (let i = 0; i < 20; i++) {
      const target = [2, last, 7, 15, 4, 19, 11][i % 7] + (i % 3) * 0.5;
      window.film.seek(target);
      if (!(await playsPast(v, target, 0.3, 10000))) {
        return report("stuck", Object.assign({step: "seek " + (i + 1), target}, state(v)));
      }
    }
    report("seeks-done", state(v));
    // For the fullscreen step the page says where its player's button is, in page coordinates.
    for (;;) {
      const box = fullscreenButtonBox();
      report("button", box || {x: -1, y: -1});
      await sleep(1000);
    }
  }
  course().catch((e) => report("probe-error", {message: String(e)}));
})();
