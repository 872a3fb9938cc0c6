// Runs in a script world of the program's own, in every frame: the page's scripts never see it.
// When the program is about to leave the page, its films let go of their players first, so the
// engine's media session of each (its private connection to the desktop's session bus) ends
// before the engine keeps the page for going back; a page the engine keeps that way closes them
// never. A page that let its films go is loaded again when the user comes back to it, so its
// film starts over; a page without a film comes back as it was left.
'use strict';

(function () {
  const kMessage = 'tavrel-release-films';
  // Long enough for a player's error to reach us on a busy machine; the program does not wait
  // for a page beyond its own second.
  const kPatienceMs = 500;
  const filmed = new Set();
  let released = false;

  // Media events do not bubble, but they pass the window on their way down.
  window.addEventListener('loadstart', (event) => {
    if (event.target instanceof HTMLMediaElement) filmed.add(event.target);
  }, true);

  function letGo(element) {
    return new Promise((resolve) => {
      // An address the engine cannot play is the one path by which a media element gives up
      // its media session at once; emptying its source keeps the session until the element is
      // gone, which a page kept for going back never is.
      element.addEventListener('error', resolve, {once: true});
      element.srcObject = null;
      element.src = 'data:,';
      setTimeout(resolve, kPatienceMs);
    });
  }

  function releaseHere() {
    const waits = [];
    for (const element of filmed) {
      if (!element.currentSrc && !element.srcObject) continue;
      released = true;
      waits.push(letGo(element));
    }
    filmed.clear();
    for (let i = 0; i < window.frames.length; i++) {
      const frame = window.frames[i];
      let release = null;
      try {
        release = frame.tavrelReleaseFilms;
      } catch {
        // Another origin: told by message, without an answer.
      }
      if (typeof release === 'function') {
        waits.push(release());
      } else {
        frame.postMessage({[kMessage]: true}, '*');
        waits.push(new Promise((resolve) => { setTimeout(resolve, 150); }));
      }
    }
    return Promise.all(waits).then(() => released);
  }

  window.tavrelReleaseFilms = releaseHere;
  // A step in the history that the page takes itself (film_history.js) waits while the films
  // of this frame let go.
  window.addEventListener('tavrel-release-films', (event) => {
    if (![...filmed].some((element) => element.currentSrc || element.srcObject)) return;
    event.preventDefault();
    releaseHere().then(() => window.dispatchEvent(new Event('tavrel-films-released')));
  });
  window.addEventListener('message', (event) => {
    if (event.source === window.parent && event.data && event.data[kMessage] === true) releaseHere();
  });
  window.addEventListener('pageshow', (event) => {
    if (event.persisted && released) window.location.reload();
  });
})();
