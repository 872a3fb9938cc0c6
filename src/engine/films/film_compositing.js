// Tells the program, once per document, that this frame is about to play a film, so that the
// page is composited before the film's first seek: without compositing the engine can freeze
// the page when a seek meets a frame being painted. A video element's first "loadstart" is the
// earliest moment every player shares (a plain src, Media Source Extensions, any library); an
// element that only plays sound needs nothing. The handler is taken now, before the page's own
// scripts run, so a page that replaces window.webkit does not silence it.
"use strict";

(function () {
  const handlers = window.webkit && window.webkit.messageHandlers;
  const film = handlers && handlers.tavrelFilm;
  if (!film) return;
  const loadstart = (event) => {
    if (!(event.target instanceof HTMLVideoElement)) return;
    window.removeEventListener("loadstart", loadstart, true);
    film.postMessage(null);
  };
  window.addEventListener("loadstart", loadstart, true);
})();
