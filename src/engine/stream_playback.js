// HLS films (.m3u8) on the site's pages play through Media Source Extensions with hls.js, which
// the program carries: the engine's own HLS demuxer is left off (its authors do not maintain
// it, and films froze in it after a seek). A page that asks the element whether it plays HLS
// hears "maybe", as from a browser that does, and an element given an .m3u8 address (as its
// src property or attribute, or as a <source>) gets hls.js attached instead; players that bring
// their own hls.js or other MSE player are not touched.
//
// Runs in the page's own world before its scripts, with `Hls` bound by the wrapper around it.
"use strict";
const proto = HTMLMediaElement.prototype;
const installed = Symbol.for("org.tavrel.stream-playback");
if (proto[installed] || typeof Hls !== "function" || !Hls.isSupported()) return;
Object.defineProperty(proto, installed, {value: true});

const hlsType = /^\s*(application\/(x-|vnd\.apple\.)mpegurl|audio\/(x-)?mpegurl)\s*(;|$)/i;
const nativeCanPlayType = proto.canPlayType;
const nativeLoad = proto.load;
const nativePlay = proto.play;
const nativeSetAttribute = Element.prototype.setAttribute;
const nativeRemoveAttribute = Element.prototype.removeAttribute;
const srcProperty = Object.getOwnPropertyDescriptor(proto, "src");
const currentSrcProperty = Object.getOwnPropertyDescriptor(proto, "currentSrc");

// element -> {hls, address}; the entry goes with the element.
const streams = new WeakMap();
// How often hls.js took an element's source over: each time the engine's load starts afresh.
const restarts = new WeakMap();
// While hls.js itself sets the element's source (its MediaSource's blob address, or none).
let hlsAtWork = 0;

function absolute(address) {
  try {
    return new URL(String(address), document.baseURI).href;
  } catch (e) {
    return null;
  }
}

function isHlsAddress(address) {
  if (address === null || !/^https?:/i.test(address)) return false;
  return /\.m3u8$/i.test(new URL(address).pathname);
}

function byHls(work) {
  hlsAtWork++;
  try {
    return work();
  } finally {
    hlsAtWork--;
  }
}

function release(element) {
  const stream = streams.get(element);
  if (!stream) return;
  streams.delete(element);
  byHls(() => stream.hls.destroy());
}

function play(element, address) {
  release(element);
  restarts.set(element, (restarts.get(element) || 0) + 1);
  const hls = new Hls();
  let mediaRecoveries = 0;
  hls.on(Hls.Events.ERROR, (event, data) => {
    if (!data.fatal) return;
    // A decoder or buffer fault is recovered by a fresh MediaSource (twice at most); anything
    // else ends the film as a network or format failure would in the engine.
    if (data.type === Hls.ErrorTypes.MEDIA_ERROR && mediaRecoveries++ < 2) {
      byHls(() => hls.recoverMediaError());
    } else if (streams.get(element) && streams.get(element).hls === hls) {
      release(element);
      element.dispatchEvent(new Event("error"));
    }
  });
  streams.set(element, {hls, address});
  byHls(() => {
    hls.loadSource(address);
    hls.attachMedia(element);
  });
  // The engine does not autoplay an element whose load was taken over: it is asked to, as it
  // would have been, under the same autoplay rules as any play().
  if (element.autoplay) {
    element.addEventListener("canplay", () => {
      const stream = streams.get(element);
      if (element.paused && stream && stream.hls === hls) nativePlay.call(element).catch(() => {});
    }, {once: true});
  }
}

// The source a page gave: its own address while hls.js plays it, not hls.js's blob.
function sourceGetter(property) {
  return function () {
    const stream = streams.get(this);
    return stream ? stream.address : property.get.call(this);
  };
}

Object.defineProperty(proto, "canPlayType", {
  configurable: true, enumerable: true, writable: true,
  value: function canPlayType(type) {
    return hlsType.test(String(type)) ? "maybe" : nativeCanPlayType.call(this, type);
  },
});

Object.defineProperty(proto, "src", {
  configurable: true, enumerable: true,
  get: sourceGetter(srcProperty),
  set: function (value) {
    if (hlsAtWork) return srcProperty.set.call(this, value);
    const address = absolute(value);
    if (isHlsAddress(address)) return play(this, address);
    release(this);
    srcProperty.set.call(this, value);
  },
});

Object.defineProperty(proto, "currentSrc", {configurable: true, enumerable: true, get: sourceGetter(currentSrcProperty)});

Object.defineProperty(proto, "setAttribute", {
  configurable: true, enumerable: true, writable: true,
  value: function setAttribute(name, value) {
    if (!hlsAtWork && String(name).toLowerCase() === "src") {
      const address = absolute(value);
      if (isHlsAddress(address)) return play(this, address);
      release(this);
    }
    return nativeSetAttribute.call(this, name, value);
  },
});

Object.defineProperty(proto, "removeAttribute", {
  configurable: true, enumerable: true, writable: true,
  value: function removeAttribute(name) {
    if (!hlsAtWork && String(name).toLowerCase() === "src") release(this);
    return nativeRemoveAttribute.call(this, name);
  },
});

// Taking a source over restarts the element's load, which turns down a play() asked for
// before it (AbortError), as if the page had paused. The page did not: its play() goes on with
// hls.js's source, and its promise tells how that went.
Object.defineProperty(proto, "play", {
  configurable: true, enumerable: true, writable: true,
  value: function play() {
    const element = this;
    const before = restarts.get(element) || 0;
    return nativePlay.call(element).catch((error) => {
      if (error && error.name === "AbortError" && (restarts.get(element) || 0) !== before && streams.has(element)) {
        return nativePlay.call(element);
      }
      throw error;
    });
  },
});

// A page's load() restarts what the element was given; one given an .m3u8 starts hls.js again.
Object.defineProperty(proto, "load", {
  configurable: true, enumerable: true, writable: true,
  value: function load() {
    if (hlsAtWork) return nativeLoad.call(this);
    const stream = streams.get(this);
    if (stream) return play(this, stream.address);
    return nativeLoad.call(this);
  },
});

// Addresses the engine took up itself: a src attribute written in the page's HTML, or <source>
// children. Its load is replaced before the engine can fail it.
function hlsSourceOf(element) {
  const own = element.getAttribute("src");
  if (own !== null) {
    const address = absolute(own);
    return isHlsAddress(address) ? address : null;
  }
  for (const source of element.querySelectorAll(":scope > source")) {
    const type = source.getAttribute("type");
    const address = absolute(source.getAttribute("src") || "");
    if ((type && hlsType.test(type)) || isHlsAddress(address)) return address;
    if (!type || nativeCanPlayType.call(element, type) !== "") return null;  // the engine plays this one
  }
  return null;
}

document.addEventListener("loadstart", (event) => {
  const element = event.target;
  if (hlsAtWork || !(element instanceof HTMLMediaElement) || streams.has(element)) return;
  const address = hlsSourceOf(element);
  if (address !== null) play(element, address);
}, true);
