// The carried hls.js, in the program's own world of each frame of the site's pages. Only the
// few lines below are there from the start: hls.js itself is asked of the program (and
// evaluated) the first time the frame's page hands a film over (film_watch.js, in the page's
// world). In this world the page's Content-Security-Policy does not forbid evaluating it, and
// the page's globals (its own window.Hls among them) are out of reach both ways.
"use strict";
(() => {
  const COMMAND = "tavrel-film-command";
  const COMMAND_TARGET = "tavrel-film-command-target";
  const NEWS = "tavrel-film-news";
  const hlsType = /^\s*(application\/(x-|vnd\.apple\.)mpegurl|audio\/(x-)?mpegurl)\s*(;|$)/i;
  const playlistStart = /^\uFEFF?\s*#EXTM3U/;

  // element -> its film: {hls, end()}.
  const films = new WeakMap();
  let carried = null;

  function carriedHls() {
    if (carried === null) {
      carried = window.webkit.messageHandlers.tavrelPlayer.postMessage("hls.js").then((source) => {
        // hls.js is a UMD bundle: given a CommonJS `module` it defines no globals.
        const module = {exports: {}};
        new Function("module", "exports", `${source}\n//# sourceURL=tavrel:hls.min.js`)(module, module.exports);
        return module.exports;
      });
    }
    return carried;
  }

  function news(element, what) {
    element.dispatchEvent(new CustomEvent(NEWS, {detail: what}));
  }

  function release(element) {
    const film = films.get(element);
    if (!film) return;
    films.delete(element);
    film.end();
  }

  // A film that cannot go on ends as a network or format failure would in the engine.
  function fail(element, film) {
    if (films.get(element) !== film) return;
    release(element);
    news(element, "ended");
    element.dispatchEvent(new Event("error"));
  }

  // `load` is what the page lets be fetched before play: "auto", "metadata" (the playlist and
  // the first fragment) or "none" (nothing).
  function start(element, film, Hls, address, load) {
    // No worker: hls.js makes its worker from a blob: address, which a page's own policy may
    // forbid, and the page would be told (and report) a violation it did not cause. Before play,
    // "metadata" keeps no more than a second of film ahead: the first fragment.
    const ahead = load === "metadata" ? {maxBufferLength: 1, maxMaxBufferLength: 1} : {};
    const hls = new Hls({enableWorker: false, ...ahead});
    film.hls = hls;
    let mediaRecoveries = 0;
    let sourced = false;
    hls.on(Hls.Events.ERROR, (event, data) => {
      if (!data.fatal) return;
      // A decoder or buffer fault is recovered by a fresh MediaSource (twice at most).
      if (data.type === Hls.ErrorTypes.MEDIA_ERROR && mediaRecoveries++ < 2) {
        hls.recoverMediaError();
      } else {
        fail(element, film);
      }
    });
    const source = () => {
      sourced = true;
      hls.loadSource(address);
    };
    const onPlay = () => {
      if (films.get(element) !== film) return;
      if (!sourced) source();
      hls.config.maxBufferLength = Hls.DefaultConfig.maxBufferLength;
      hls.config.maxMaxBufferLength = Hls.DefaultConfig.maxMaxBufferLength;
    };
    element.addEventListener("play", onPlay);
    const onCanPlay = () => {
      // The engine does not autoplay an element whose load was taken over: it is asked to, as
      // it would have been, under the same autoplay rules as any play().
      if (films.get(element) === film && element.autoplay && element.paused) element.play().catch(() => {});
    };
    element.addEventListener("canplay", onCanPlay, {once: true});
    film.end = () => {
      element.removeEventListener("play", onPlay);
      element.removeEventListener("canplay", onCanPlay);
      hls.destroy();
    };
    if (load !== "none") source();
    hls.attachMedia(element);
    news(element, "attached");
  }

  function attach(element, address, load) {
    release(element);
    const film = {end() { this.ended = true; }, ended: false};
    films.set(element, film);
    carriedHls().then((Hls) => {
      if (film.ended || films.get(element) !== film) return;
      if (!Hls.isSupported()) throw new Error("no Media Source Extensions");
      start(element, film, Hls, address, load);
    }).catch(() => fail(element, film));
  }

  // Whether `address` answers with a playlist: its Content-Type, else its first bytes.
  async function isPlaylist(address) {
    const answer = await fetch(address, {credentials: "same-origin"});
    if (hlsType.test(answer.headers.get("Content-Type") || "")) return true;
    if (!answer.ok || !answer.body) return false;
    const reader = answer.body.getReader();
    const decoder = new TextDecoder();
    let text = "";
    try {
      while (text.replace(/^\uFEFF?\s*/, "").length < 7 && text.length < 4096) {
        const {value, done} = await reader.read();
        if (done) break;
        text += decoder.decode(value, {stream: true});
      }
    } finally {
      reader.cancel().catch(() => {});
    }
    return playlistStart.test(text);
  }

  async function look(element, address, load) {
    let playlist;
    try {
      playlist = await isPlaylist(address);
    } catch {
      playlist = false;
    }
    news(element, playlist ? "playlist" : "no-playlist");
    if (playlist) attach(element, address, load);
  }

  let command = null;
  document.addEventListener(COMMAND, (event) => {
    command = typeof event.detail === "string" ? event.detail : null;
  }, true);
  document.addEventListener(COMMAND_TARGET, (event) => {
    const element = event.relatedTarget;
    const text = command;
    command = null;
    if (!(element instanceof HTMLMediaElement) || text === null) return;
    let order;
    try {
      order = JSON.parse(text);
    } catch {
      return;
    }
    const load = ["auto", "metadata", "none"].includes(order.load) ? order.load : "auto";
    if (order.op === "attach") attach(element, String(order.address), load);
    else if (order.op === "release") release(element);
    else if (order.op === "look") look(element, String(order.address), load);
  }, true);
})();
