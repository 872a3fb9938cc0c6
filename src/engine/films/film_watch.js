// The part of the film player that every frame of the site's pages carries: small, so that a
// page without a film pays nothing for films. It runs in the page's own world before the
// page's scripts and watches what the page asks of its media elements:
// - an element given an HLS film (an .m3u8 address as its src property or attribute or as a
//   <source>, an HLS type, or an address whose answer turns out to be a playlist) is handed to
//   the carried hls.js, which lives in the program's own world of the frame (film_player.js)
//   and is loaded there only then;
// - a page that asks whether the browser plays HLS hears "maybe", as from a browser that does.
// Players that bring their own hls.js or other MSE player are not touched.
//
// The two worlds share the DOM but no JavaScript objects: commands go to the player's world as
// a pair of events on the document (the command's text, then the element), news come back as
// events on the element.
"use strict";
(() => {
  const proto = HTMLMediaElement.prototype;
  const installed = Symbol.for("org.tavrel.film-watch");
  if (proto[installed]) return;
  Object.defineProperty(proto, installed, {value: true});

  const COMMAND = "tavrel-film-command";
  const COMMAND_TARGET = "tavrel-film-command-target";
  const NEWS = "tavrel-film-news";

  const hlsType = /^\s*(application\/(x-|vnd\.apple\.)mpegurl|audio\/(x-)?mpegurl)\s*(;|$)/i;
  const nativeCanPlayType = proto.canPlayType;
  const nativeLoad = proto.load;
  const nativePlay = proto.play;
  const nativeSetAttribute = Element.prototype.setAttribute;
  const nativeRemoveAttribute = Element.prototype.removeAttribute;
  const nativeGetAttribute = Element.prototype.getAttribute;
  const nativeDispatch = EventTarget.prototype.dispatchEvent;
  const srcProperty = Object.getOwnPropertyDescriptor(proto, "src");
  const currentSrcProperty = Object.getOwnPropertyDescriptor(proto, "currentSrc");
  const preloadProperty = Object.getOwnPropertyDescriptor(proto, "preload");
  const autoplayProperty = Object.getOwnPropertyDescriptor(proto, "autoplay");
  const errorProperty = Object.getOwnPropertyDescriptor(proto, "error");

  // element -> the address the page gave, while the carried player plays it.
  const taken = new WeakMap();
  // element -> how often the carried player has set the element's source: each time, the
  // engine's load starts afresh.
  const restarts = new WeakMap();
  // element -> {address, answer}: the look at an address the engine could not play.
  const looks = new WeakMap();

  // Whether the engine can play what hls.js makes of a stream: Media Source Extensions with
  // H.264 and AAC, as hls.js itself asks.
  let mse;
  function mseReady() {
    if (mse === undefined) {
      mse = typeof MediaSource === "function" &&
            MediaSource.isTypeSupported('video/mp4; codecs="avc1.42E01E,mp4a.40.2"');
    }
    return mse;
  }

  function absolute(address) {
    try {
      return new URL(String(address), document.baseURI).href;
    } catch {
      return null;
    }
  }

  function isWebAddress(address) { return address !== null && /^https?:/i.test(address); }

  function isHlsAddress(address) {
    return isWebAddress(address) && /\.m3u8$/i.test(new URL(address).pathname);
  }

  function tell(element, command) {
    nativeDispatch.call(document, new CustomEvent(COMMAND, {detail: JSON.stringify(command)}));
    nativeDispatch.call(document, new FocusEvent(COMMAND_TARGET, {relatedTarget: element}));
  }

  // How much the page wants fetched before play: autoplay wants it all.
  function loading(element) {
    if (autoplayProperty.get.call(element)) return "auto";
    const preload = preloadProperty.get.call(element);
    return preload === "none" || preload === "metadata" ? preload : "auto";
  }

  function listen(element) {
    if (restarts.has(element)) return;
    restarts.set(element, 0);
    element.addEventListener(NEWS, (event) => {
      const news = typeof event.detail === "string" ? event.detail : "";
      if (news === "attached") restarts.set(element, restarts.get(element) + 1);
      if (news === "ended") taken.delete(element);
    });
  }

  function takeOver(element, address) {
    if (!mseReady()) return false;
    listen(element);
    taken.set(element, address);
    tell(element, {op: "attach", address, load: loading(element)});
    return true;
  }

  function release(element) {
    if (!taken.has(element)) return;
    taken.delete(element);
    tell(element, {op: "release"});
  }

  // The source a page gave: its own address while the carried player plays it.
  function sourceGetter(property) {
    return function () {
      const address = taken.get(this);
      return address !== undefined ? address : property.get.call(this);
    };
  }

  function define(name, value) {
    Object.defineProperty(proto, name, {configurable: true, enumerable: true, writable: true, value});
  }

  define("canPlayType", function canPlayType(type) {
    if (hlsType.test(String(type)) && mseReady()) return "maybe";
    return nativeCanPlayType.call(this, type);
  });

  Object.defineProperty(proto, "src", {
    configurable: true, enumerable: true,
    get: sourceGetter(srcProperty),
    set: function (value) {
      const address = absolute(value);
      if (isHlsAddress(address) && takeOver(this, address)) return;
      release(this);
      srcProperty.set.call(this, value);
    },
  });

  Object.defineProperty(proto, "currentSrc", {configurable: true, enumerable: true, get: sourceGetter(currentSrcProperty)});

  Object.defineProperty(Element.prototype, "setAttribute", {
    configurable: true, enumerable: true, writable: true,
    value: function setAttribute(name, value) {
      if (this instanceof HTMLMediaElement && String(name).toLowerCase() === "src") {
        const address = absolute(value);
        if (isHlsAddress(address) && takeOver(this, address)) return undefined;
        release(this);
      }
      return nativeSetAttribute.call(this, name, value);
    },
  });

  Object.defineProperty(Element.prototype, "removeAttribute", {
    configurable: true, enumerable: true, writable: true,
    value: function removeAttribute(name) {
      if (this instanceof HTMLMediaElement && String(name).toLowerCase() === "src") release(this);
      return nativeRemoveAttribute.call(this, name);
    },
  });

  // Taking a source over restarts the element's load, which turns down a play() asked for
  // before it (AbortError), as if the page had paused. The page did not: its play() goes on
  // with the carried player's source, and its promise tells how that went. A source the
  // engine does not play (NotSupportedError) may be a playlist under another name: the play
  // waits for the look at it.
  define("play", function play() {
    const element = this;
    const before = restarts.get(element) || 0;
    return nativePlay.call(element).catch((error) => {
      const name = error && error.name;
      if (name === "AbortError" && (restarts.get(element) || 0) !== before && taken.has(element)) {
        return nativePlay.call(element);
      }
      if (name === "NotSupportedError") {
        const look = lookAt(element);
        if (look) return look.then((playlist) => (playlist ? nativePlay.call(element) : Promise.reject(error)));
      }
      throw error;
    });
  });

  // A page's load() restarts what the element was given; one the carried player plays starts
  // it again.
  define("load", function load() {
    const address = taken.get(this);
    if (address !== undefined && takeOver(this, address)) return undefined;
    return nativeLoad.call(this);
  });

  // Addresses the engine took up itself: a src attribute written in the page's HTML, or
  // <source> children. Its load is replaced before the engine can fail it.
  function hlsSourceOf(element) {
    const own = nativeGetAttribute.call(element, "src");
    if (own !== null) {
      const address = absolute(own);
      return isHlsAddress(address) ? address : null;
    }
    for (const source of element.querySelectorAll(":scope > source")) {
      const type = nativeGetAttribute.call(source, "type");
      const address = absolute(nativeGetAttribute.call(source, "src") || "");
      if (!isWebAddress(address)) continue;
      if ((type && hlsType.test(type)) || isHlsAddress(address)) return address;
      if (!type || nativeCanPlayType.call(element, type) !== "") return null;  // the engine plays this one
    }
    return null;
  }

  // An address the engine could not play is looked at once: when its answer says it is a
  // playlist (by its type or its first bytes), the carried player plays it. The look is the
  // player world's; the element's error waits for its outcome, and reaches the page only when
  // the address is no playlist.
  function lookAt(element) {
    const error = errorProperty.get.call(element);
    if (!error || error.code !== 4 || taken.has(element) || !mseReady()) return null;
    const address = absolute(currentSrcProperty.get.call(element) || nativeGetAttribute.call(element, "src") || "");
    if (!isWebAddress(address)) return null;
    const earlier = looks.get(element);
    if (earlier && earlier.address === address) return earlier.answer;
    listen(element);
    const answer = new Promise((resolve) => {
      const heard = (event) => {
        if (event.detail !== "playlist" && event.detail !== "no-playlist") return;
        element.removeEventListener(NEWS, heard);
        if (event.detail === "playlist") taken.set(element, address);
        resolve(event.detail === "playlist");
      };
      element.addEventListener(NEWS, heard);
    });
    looks.set(element, {address, answer});
    tell(element, {op: "look", address, load: loading(element)});
    return answer;
  }

  // The first capture listener of the window, so the page hears of an error only once the
  // look has found no playlist.
  window.addEventListener("error", (event) => {
    const element = event.target;
    if (!(element instanceof HTMLMediaElement) || !event.isTrusted) return;
    const look = lookAt(element);
    if (!look) return;
    event.stopImmediatePropagation();
    look.then((playlist) => {
      if (!playlist) nativeDispatch.call(element, new Event("error"));
    });
  }, true);

  // The engine starts fetching a src written in the page's HTML in a task after the parser's;
  // a mutation observer runs before that task, so an element taken over there costs the
  // network nothing twice. Only while the document is parsed: later elements are taken over
  // at their loadstart below.
  if (document.readyState === "loading") {
    const adopt = (node) => {
      if (!(node instanceof HTMLMediaElement) || taken.has(node) || nativeGetAttribute.call(node, "src") === null) return;
      const address = hlsSourceOf(node);
      if (address === null || !mseReady()) return;
      nativeRemoveAttribute.call(node, "src");
      takeOver(node, address);
    };
    const observer = new MutationObserver((records) => {
      for (const record of records) {
        for (const node of record.addedNodes) adopt(node);
      }
    });
    observer.observe(document, {childList: true, subtree: true});
    document.addEventListener("DOMContentLoaded", () => observer.disconnect(), {once: true});
  }

  document.addEventListener("loadstart", (event) => {
    const element = event.target;
    if (!(element instanceof HTMLMediaElement) || taken.has(element) || !event.isTrusted) return;
    const address = hlsSourceOf(element);
    if (address !== null) takeOver(element, address);
  }, true);
})();
