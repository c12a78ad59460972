// The page's side of the browser host: the canvas, the pointer, and the
// waits that give the browser its turn.
mergeInto(LibraryManager.library, {
  lumo5_canvas: function(width, height) {
    var canvas = document.getElementById('screen');
    canvas.width = width;
    canvas.height = height;
    Module.lumo5Context = canvas.getContext('2d', {alpha: false});
    if (Module.onCanvas) Module.onCanvas(width, height);
  },
  lumo5_put: function(rgba, x, y, width, height) {
    var pixels = new Uint8ClampedArray(HEAPU8.buffer, rgba, width * height * 4);
    Module.lumo5Context.putImageData(new ImageData(pixels, width, height), x, y);
    if (Module.onFrame) Module.onFrame();
  },
  lumo5_cursor: function(visible) {
    document.getElementById('screen').style.cursor = visible ? '' : 'none';
  },
  lumo5_idle: function(idle) {
    if (Module.onIdle) Module.onIdle(!!idle);
  },
  lumo5_wake: function() {
    // Called from an input handler inside the module's code: the wait ends
    // after that handler has returned.
    var wake = Module.lumo5Wake;
    Module.lumo5Wake = null;
    if (wake) Promise.resolve().then(wake);
  },
  lumo5_sleep: function(ms, frame) {
    // Called again when the module resumes: only the first call yields.
    return Asyncify.handleSleep(function(wakeUp) {
      if (Module.onYield) Module.onYield();
      var timer = 0, request = 0, done = false;
      var wake = function() {
        if (done) return;
        done = true;
        Module.lumo5Wake = null;
        if (timer) clearTimeout(timer);
        if (request) cancelAnimationFrame(request);
        wakeUp();
      };
      Module.lumo5Wake = wake;
      if (frame) request = requestAnimationFrame(wake);
      else if (ms >= 0) timer = setTimeout(wake, ms);
    });
  },
});
