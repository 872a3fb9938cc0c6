// Runs in the page's own world, in every frame: a step back or forward that the page takes
// itself (history.back(), a "返回" link) reaches no decision of the program, and the page it
// leaves would go into the engine's back/forward cache with its films' session-bus connections
// open. So the step waits until the program's film script (film_release.js, in its own world)
// has let this frame's films go, which takes a few milliseconds; a frame without a film steps
// at once.
'use strict';

(function () {
  const kPatienceMs = 600;
  const proto = History.prototype;
  for (const name of ['back', 'forward', 'go']) {
    const step = proto[name];
    if (typeof step !== 'function') continue;
    const wrapped = {
      [name](...args) {
        // history.go() and go(0) reload the page, which the engine never keeps.
        if (name === 'go' && !Number(args[0])) return step.apply(this, args);
        const history = this;
        let stepped = false;
        const go = () => {
          if (stepped) return;
          stepped = true;
          step.apply(history, args);
        };
        const ask = new Event('tavrel-release-films', {cancelable: true});
        // The film script cancels the event when it has films to let go, and says when it has.
        window.addEventListener('tavrel-films-released', go, {once: true});
        if (window.dispatchEvent(ask)) {
          go();
        } else {
          setTimeout(go, kPatienceMs);
        }
        return undefined;
      },
    }[name];
    Object.defineProperty(proto, name, {value: wrapped, writable: true, configurable: true, enumerable: true});
  }
})();
