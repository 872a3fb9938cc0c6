// Tells the server, once a second, how many frames the film has shown and dropped and how far
// it has played, so the benchmark reads every browser's own counters from the request log.
(function () {
  var film = document.getElementById("film");
  function report(what) {
    var quality = film.getVideoPlaybackQuality ? film.getVideoPlaybackQuality() : null;
    var query = [what,
                 "total=" + (quality ? quality.totalVideoFrames : -1),
                 "dropped=" + (quality ? quality.droppedVideoFrames : -1),
                 "time=" + film.currentTime.toFixed(3),
                 "duration=" + film.duration,
                 "size=" + film.videoWidth + "x" + film.videoHeight,
                 "n=" + Date.now()];
    new Image().src = "/beacon.gif?" + query.join("&");
  }
  film.addEventListener("playing", function () { report("playing"); }, { once: true });
  film.addEventListener("error", function () { report("error"); });
  // A jump in the film's clock that nobody asked for shows in the log too.
  ["seeking", "waiting", "emptied", "ended"].forEach(function (name) {
    film.addEventListener(name, function () { report(name); });
  });
  setInterval(function () { if (!film.paused) report("quality"); }, 1000);
})();
