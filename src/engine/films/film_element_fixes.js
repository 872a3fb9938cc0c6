// Two faults of the engine's media element that a page cannot see coming, mended on the page's
// side for every film of the site's hosts, whoever owns the player. Nothing here runs until a
// media element of the document sends one of the events below; the listeners are the window's
// first in the capture phase, so they run before any of the page's.
"use strict";

(function () {
  if (typeof HTMLMediaElement === "undefined" || typeof WeakMap === "undefined") return;
  const currentTime = Object.getOwnPropertyDescriptor(HTMLMediaElement.prototype, "currentTime");
  // The engine's own address of the film, taken before any other script of the page's start
  // (the program's stream playback among them) puts another in front of it.
  const currentSrc = Object.getOwnPropertyDescriptor(HTMLMediaElement.prototype, "currentSrc");
  if (!currentTime || !currentTime.set || !currentSrc || !currentSrc.get) return;

  // 1. A seek made before the first frame (readyState below HAVE_CURRENT_DATA) of a Media Source
  // film sometimes never ends: the engine sends it while its pipeline is still prerolling, and
  // one of its sinks (the video's or the sound's) then waits for a buffer that never comes, so
  // the pipeline never reaches PAUSED: no `seeked`, no `playing`. hls.js makes such a seek by itself on MPEG-TS streams, whose first segment
  // starts a tenth of a second in. The same seek sent again ends at once. So a seek of that
  // kind that has not ended within the bound, while the film is meant to play and its target is
  // buffered, is sent again to the same target; the page sees one `seeking` and its `seeked`.
  const STUCK_AFTER_MS = 1000;
  const MAX_RESENDS = 3;
  const HAVE_CURRENT_DATA = 2;
  const seeks = new WeakMap();

  function buffered(video, time) {
    const ranges = video.buffered;
    for (let i = 0; i < ranges.length; i++) {
      if (ranges.start(i) <= time + 0.001 && time < ranges.end(i)) return true;
    }
    return false;
  }

  function forget(video) {
    const seek = seeks.get(video);
    if (seek) clearTimeout(seek.timer);
    seeks.delete(video);
  }

  function watch(video, seek) {
    seek.timer = setTimeout(() => {
      seek.resent = false;
      if (seeks.get(video) !== seek || !video.seeking || video.paused) return forget(video);
      if (video.readyState >= HAVE_CURRENT_DATA || video.currentTime !== seek.target) return forget(video);
      if (!buffered(video, seek.target)) return watch(video, seek);
      if (seek.resends >= MAX_RESENDS) return forget(video);
      seek.resends++;
      seek.resent = true;
      currentTime.set.call(video, seek.target);
      watch(video, seek);
    }, STUCK_AFTER_MS);
  }

  window.addEventListener("seeking", (event) => {
    const video = event.target;
    if (!(video instanceof HTMLMediaElement)) return;
    const seek = seeks.get(video);
    if (seek && seek.resent && video.currentTime === seek.target) {
      // The page asked for this seek once and has had its `seeking` already.
      seek.resent = false;
      event.stopImmediatePropagation();
      return;
    }
    forget(video);
    if (video.readyState >= HAVE_CURRENT_DATA || !String(currentSrc.get.call(video)).startsWith("blob:")) return;
    const fresh = {target: video.currentTime, resends: 0, resent: false, timer: 0};
    seeks.set(video, fresh);
    watch(video, fresh);
  }, true);
  for (const name of ["seeked", "emptied", "loadstart"]) {
    window.addEventListener(name, (event) => {
      if (event.target instanceof HTMLMediaElement) forget(event.target);
    }, true);
  }

  // 2. A <track> with no src stays "not loaded" for good in the engine, where a browser marks it
  // failed to load (readyState ERROR, an `error` event). While it does, the element's readyState
  // never passes HAVE_CURRENT_DATA and the film never plays: video.js's own HLS player adds
  // such a track for its segment metadata. An empty src takes the engine down the failed path;
  // the attribute goes again as the track's `error` starts, before any listener of the page's
  // sees it, so the page sees what a browser shows.
  const failing = new WeakSet();
  window.addEventListener("loadstart", (event) => {
    const media = event.target;
    if (!(media instanceof HTMLMediaElement)) return;
    for (const track of media.children) {
      if (!(track instanceof HTMLTrackElement) || track.hasAttribute("src") || track.readyState !== 0) continue;
      if (track.track.mode === "disabled") continue;
      failing.add(track);
      track.setAttribute("src", "");
    }
  }, true);
  window.addEventListener("error", (event) => {
    const track = event.target;
    if (!failing.has(track)) return;
    failing.delete(track);
    if (track.getAttribute("src") === "") track.removeAttribute("src");
  }, true);
})();
