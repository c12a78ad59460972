// The page around the program: the query as its options, control.ini kept
// in the browser's storage, the canvas's size and scale, dropped pictures,
// running again, full screen. window.lumo5.status is null while a run goes
// on and its exit status after.
'use strict';
(function () {
  const query = new URLSearchParams(location.search);
  const settings = query.get('mode') === 'c';
  const kStorageKey = 'lumo5/control.ini';
  const kProfile = '/profile/control.ini';
  const canvas = document.getElementById('screen');
  const lumo5 = window.lumo5 = { status: null, idle: false, runs: 0, firstFrameMs: null, startedMs: null, endedMs: null,
                                 yields: 0 };
  let picture = null;  // {rgba, width, height} of a dropped picture
  if (settings) document.body.classList.add('settings');
  document.getElementById('again').textContent = settings ? 'Open the settings again' : 'Run again';
  if (settings) document.getElementById('hint').hidden = true;

  // What --scale is natively: whole device pixels per screen pixel.
  function scale() { return Math.max(1, Math.floor(window.devicePixelRatio || 1)); }

  function screenSize() {
    if (settings) return [640, 480];
    const dpr = window.devicePixelRatio || 1, s = scale();
    return [Math.max(1, Math.floor(innerWidth * dpr / s)), Math.max(1, Math.floor(innerHeight * dpr / s))];
  }

  // The canvas shown at a whole number of device pixels per pixel: the
  // saver's scale, or for the settings the largest that fits the window.
  function place() {
    const dpr = window.devicePixelRatio || 1;
    let s = scale();
    if (settings)
      s = Math.max(1, Math.min(Math.floor(innerWidth * dpr / canvas.width), Math.floor(innerHeight * dpr / canvas.height)));
    canvas.style.width = (canvas.width * s / dpr) + 'px';
    canvas.style.height = (canvas.height * s / dpr) + 'px';
  }
  addEventListener('resize', place);

  function words() {
    const w = [];
    for (const name of ['clock', 'ticks', 'screen'])
      if (query.has(name)) w.push('--' + name, query.get(name));
    w.push(settings ? '/c' : '/s');
    return w.join('\n');
  }

  // control.ini's bytes as a string of code units 0-255, so that the
  // storage holds the file byte for byte.
  function loadProfile(FS) {
    FS.mkdirTree('/profile');
    const text = localStorage.getItem(kStorageKey);
    if (text !== null) FS.writeFile(kProfile, Uint8Array.from(text, c => c.charCodeAt(0)));
    // The store writes a whole new file and renames it over the old one:
    // each rename onto control.ini is a write to keep.
    const rename = FS.rename;
    FS.rename = function (from, to) {
      rename.call(FS, from, to);
      if (to === kProfile) saveProfile(FS);
    };
  }

  function saveProfile(FS) {
    const bytes = FS.readFile(kProfile);
    let text = '';
    for (let i = 0; i < bytes.length; i += 8192) text += String.fromCharCode.apply(null, bytes.subarray(i, i + 8192));
    localStorage.setItem(kStorageKey, text);
  }

  // Each run is a new instance of the program, as natively a new process:
  // the module starts from its own initial state.
  let compiled = null;
  function instantiate() {
    return Lumo5({
      // Compiled once, instantiated for each run.
      instantiateWasm: (imports, done) => {
        if (!compiled) compiled = WebAssembly.compileStreaming(fetch('lumo5.wasm'));
        compiled.then(m => WebAssembly.instantiate(m, imports).then(instance => done(instance, m)))
                .catch(err => console.error('lumo5: cannot load the program:', err));
        return {};
      },
      onCanvas: place,
      onFrame: () => { if (lumo5.firstFrameMs === null) lumo5.firstFrameMs = performance.now(); },
      onIdle: idle => { lumo5.idle = idle; },
      onYield: () => { lumo5.yields++; },
      print: text => console.log(text),
      printErr: text => console.error(text),
    });
  }

  async function run() {
    document.body.classList.remove('ended');
    lumo5.status = null;
    lumo5.startedMs = performance.now();
    const module = await instantiate();
    loadProfile(module.FS);
    const [width, height] = screenSize();
    let ptr = 0;
    if (picture) {
      ptr = module._malloc(picture.rgba.length);
      module.HEAPU8.set(picture.rgba, ptr);
    }
    const status = await module.ccall('lumo5_run', 'number', ['string', 'number', 'number', 'number', 'number', 'number'],
                                      [words(), width, height, ptr, picture ? picture.width : 0, picture ? picture.height : 0],
                                      { async: true });
    lumo5.runs++;
    lumo5.endedMs = performance.now();
    lumo5.status = status;
    document.body.classList.add('ended');
  }

  document.getElementById('again').addEventListener('click', () => { if (lumo5.status !== null) run(); });
  document.getElementById('fullscreen').addEventListener('click', () => {
    const go = () => { if (lumo5.status !== null) run(); };
    if (document.fullscreenElement) return go();
    document.documentElement.requestFullscreen().then(() => setTimeout(go, 100), go);
  });

  // A dropped picture, decoded by the browser, is the desktop of the next run.
  addEventListener('dragover', e => { e.preventDefault(); document.body.classList.add('dragging'); });
  addEventListener('dragleave', () => document.body.classList.remove('dragging'));
  addEventListener('drop', async e => {
    e.preventDefault();
    document.body.classList.remove('dragging');
    const file = e.dataTransfer.files[0];
    if (!file || settings) return;
    try {
      const bitmap = await createImageBitmap(file);
      const c = document.createElement('canvas');
      c.width = bitmap.width;
      c.height = bitmap.height;
      const g = c.getContext('2d');
      g.drawImage(bitmap, 0, 0);
      picture = { rgba: g.getImageData(0, 0, c.width, c.height).data, width: c.width, height: c.height };
      if (lumo5.status !== null) run();
    } catch (err) {
      console.error('lumo5: cannot read the dropped picture:', err);
    }
  });
  addEventListener('contextmenu', e => { if (e.target === canvas) e.preventDefault(); });

  run();
})();
