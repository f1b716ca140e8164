// The page of Tarnvale: starts the program (tarnvale.js) on a worker with the
// arguments of the page's query, gives it the data files, draws its frames on
// the canvas at 4:3, hands it the keys and touches, and plays its sound
// through an AudioWorklet.
//
// Query: headless (full speed, no canvas), trace (the trace of every frame,
// as --trace writes it), answers=C,P,I,D, keys=SCRIPT, snapshot=MOMENTS (as
// the command line's options), data=FOLDER (default: data), hold=MOMENT (the
// canvas keeps the first frame at or past MOMENT until tarnvale.releaseHold()),
// loop and crt (as --loop and --crt). The status line follows the music; at
// the end the program's own lines, as a terminal shows them, take the
// canvas's place.
// What a test reads is in window.tarnvale.
'use strict';

const DataFiles = ['MUSIC.DAT', 'tarnvale.dat', 'sphere.pal'];

window.tarnvale = {
  started: performance.now(),
  loaded: false,      // the program runs
  firstFrameAt: null, // milliseconds after the start of the page's script
  frames: 0,          // frames drawn on the canvas
  position: null,     // [order, row] of the newest frame
  holding: false,     // the canvas keeps the frame of the hold moment
  paused: false,      // F9 holds the show
  ending: false,      // Esc is ending it
  releaseHold() { this.module._tarnvale_web_release_hold(); this.holding = false; },
  dataLoaded: false,  // the data files are in the program's /data
  done: false,        // the program ended
  runMs: null,        // from the program's start to its end
  exitCode: null,
  output: [],         // the program's standard output and error, line by line
  trace: null,        // the trace file, when asked for
  snapshots: {},      // the snapshot files by name, when asked for
  audio: { rate: 0, pulled: 0, missed: 0, baseLatency: null, analyser: null },
  audioLevel() {      // the RMS of what the audio graph put out last
    const analyser = this.audio.analyser;
    if (!analyser) return 0;
    const samples = new Float32Array(analyser.fftSize);
    analyser.getFloatTimeDomainData(samples);
    let sum = 0;
    for (const s of samples) sum += s * s;
    return Math.sqrt(sum / samples.length);
  },
};

// Resolved once the first frame is on the canvas.
const firstFrame = {};
firstFrame.shown = new Promise((resolve) => { firstFrame.resolve = resolve; });

// The status line below the canvas: every message of the page goes through
// setStatus. A message set while the show is paused waits until it resumes.
const status = { text: '', paused: false };
function setStatus(text) {
  status.text = text;
  if (!status.paused) document.getElementById('status').textContent = text;
}
function showPaused(paused) {
  status.paused = paused;
  document.getElementById('status').textContent = paused ? 'Paused: F9 resumes.' : status.text;
}

// A phone or tablet: its main pointer is a finger. (A laptop with a touch
// screen is not one; its first touch turns the status line to the touch
// controls.)
function isTouchDevice() { return window.matchMedia('(pointer: coarse)').matches; }

// What ends, pauses and shows the show, by keys; a touch screen names its
// gestures only, in one sentence.
function showControls(touch, chapters) {
  if (touch) return 'Press and hold the picture to end the show' + (chapters ? ', tap a mark on the bar for its chapter.' : '.');
  return 'Esc ends the show; F9 pauses; F12 saves a screenshot; F11 or a double click: full screen.' +
         (chapters ? ' Page Down, Page Up, Home: the chapters.' : '');
}

function controlsText(touch) {
  if (touch) return 'Tap the picture to answer, swipe up or down to move the bar, press and hold to end the show.';
  return 'Arrows and Enter answer the questions; ' + showControls(false, false) + ' ' +
         'Drop your own MUSIC.DAT, tarnvale.dat, sphere.pal here to use them.';
}

// The status line follows the music once the show has started (the
// questions are at 0:0); 255:255 is the song's end.
// With the seek bar, the chapter on show or the one a seek goes to leads.
function showMusicPosition(position) {
  const [order, row] = position;
  const t = window.tarnvale, names = t.chapterNames || [];
  const chapter = t.goingTo > 0 ? 'Going to ' + names[t.goingTo - 1] + '… '
                : t.ending ? 'The show is ending… '
                : t.chapter > 0 && names.length ? names[t.chapter - 1] + ': ' : '';
  if (order === 0 && row === 0 && !chapter) return;
  const touch = touches.recent || isTouchDevice();
  const music = order === 255 && row === 255 ? 'The music has ended' : 'Music at order ' + order + ', row ' + row;
  setStatus(chapter + music + (touch ? '; ' + showControls(true, names.length > 0).replace(/^P/, 'p')
                                     : '. ' + showControls(false, names.length > 0)));
}

// When the program ends, its own lines (what a terminal shows: the last text
// screen and the host's messages) take the canvas's place.
function showProgramLines(lines) {
  const text = lines.join('\n').trim();
  if (!text) return;
  document.getElementById('canvas').hidden = true;
  const terminal = document.getElementById('terminal');
  terminal.textContent = text;
  terminal.hidden = false;
}

function programArguments(query) {
  const args = ['--data', '/data'];
  if (query.has('headless')) args.push('--headless');
  if (query.has('loop')) args.push('--loop');
  if (query.has('crt')) args.push('--crt');
  if (query.has('trace')) args.push('--trace', '/out/trace.tsv');
  if (query.has('snapshot')) args.push('--snapshot', query.get('snapshot'), '--snapshot-dir', '/out');
  for (const name of ['answers', 'keys']) {
    if (query.has(name)) args.push('--' + name, query.get(name));
  }
  const moment = linkedMoment(query);
  if (moment) args.push('--from', moment);
  return args;
}

// The files dropped on the page: a data file fetched later does not replace them.
const droppedFiles = new Set();

async function fetchDataFiles(folder) {
  const files = {};
  await Promise.all(DataFiles.map(async (name) => {
    const response = await fetch(folder + '/' + name);
    if (!response.ok) throw new Error(name + ': ' + response.status + ' ' + response.statusText);
    files[name] = new Uint8Array(await response.arrayBuffer());
  }));
  return files;
}

// The prompt on the canvas while the browser holds the sound back (it starts
// audio only after a click or a key on the page). The show follows the
// music, so it waits there, and the click or key that starts the sound is
// the page's own: it goes to no PC key and no gesture.
const soundPrompt = {
  shown: false,
  show(shown) {
    this.shown = shown;
    const prompt = document.getElementById('prompt');
    prompt.textContent = isTouchDevice() || touches.recent ? 'Tap to start' : 'Click or press a key to start';
    prompt.hidden = !shown;
  },
};
// How long a new audio context may take to run before the page asks for a gesture.
const AudioStartMs = 300;

// The sound: an AudioWorklet (tarnvale_audio.js) plays the ring that the
// program's feeder thread writes in the shared wasm memory; then an analyser
// (what the page measures), then the speakers. The context runs at the
// card's rate and is made anew when a card of another rate starts.
function makeAudio(module) {
  const audio = window.tarnvale.audio;
  let context = null, worklet = null, node = null, starts = 0, playedBefore = 0;
  const resume = () => { if (context && context.state === 'suspended') context.resume(); };
  for (const type of ['keydown', 'pointerdown', 'pointerup', 'touchend', 'click']) {
    window.addEventListener(type, resume, { capture: true });
  }
  const promptWhileHeld = (held) => {
    setTimeout(() => { if (held === context && node && held.state === 'suspended') soundPrompt.show(true); }, AudioStartMs);
  };
  const openContext = (rate) => {
    if (context && context.sampleRate !== rate) {
      context.close();
      context = null;
    }
    if (context) return;
    context = new AudioContext({ sampleRate: rate, latencyHint: 'interactive' });
    const opened = context;
    opened.addEventListener('statechange', () => {
      if (opened === context && opened.state === 'running' && soundPrompt.shown) soundPrompt.show(false);
    });
    worklet = context.audioWorklet.addModule('tarnvale_audio.js');
    audio.analyser = context.createAnalyser();
    audio.analyser.fftSize = 2048;
    audio.analyser.connect(context.destination);
  };
  const ringLayout = () => {
    const at = module._tarnvale_web_audio_ring() >> 2;
    const [written, read, samples, frames] = module.HEAPU32.subarray(at, at + 4);
    return { written, read, samples, frames };
  };
  const stopNode = () => {
    if (!node) return;
    node.port.postMessage('stop');
    node.disconnect();
    playedBefore = audio.pulled;
    node = null;
  };
  module.tarnvaleStartAudio = async (rate) => {
    const start = ++starts;
    stopNode();
    try {
      openContext(rate);
      await worklet;
    } catch (error) {
      console.warn('no audio at ' + rate + ' Hz: ' + error);
      return;
    }
    if (start !== starts) return;  // stopped or restarted meanwhile
    node = new AudioWorkletNode(context, 'tarnvale-ring', {
      numberOfInputs: 0, outputChannelCount: [2],
      processorOptions: { memory: module.HEAPU8.buffer, layout: ringLayout() },
    });
    node.port.onmessage = (event) => {
      audio.pulled = playedBefore + event.data.played;
      audio.missed = event.data.missed;
    };
    node.connect(audio.analyser);
    audio.rate = rate;
    audio.baseLatency = context.baseLatency;
    resume();
    promptWhileHeld(context);
  };
  module.tarnvaleStopAudio = () => {
    ++starts;
    stopNode();
    soundPrompt.show(false);
  };
}

// A phone held upright: the screen's box is as tall as the picture, which
// fills the width (index.html).
function isUprightPhone() { return window.matchMedia('(orientation: portrait) and (pointer: coarse)').matches; }

// The canvas's size on the page: the frame at 4:3, as large as the screen's
// box allows. Where the box is at least twice the frame's width, the width is
// a whole multiple of the frame's width in device pixels, so that every
// pixel is as wide as the next; a touch device fills its width instead.
function fitCanvas(canvas) {
  const box = canvas.parentElement.getBoundingClientRect();
  const ratio = window.devicePixelRatio || 1;
  const height = isUprightPhone() ? window.innerHeight : box.height;
  let width = Math.min(box.width, height * 4 / 3) * ratio;  // device pixels
  const scale = width / canvas.width;
  if (scale >= 2 && !isTouchDevice()) width = Math.floor(scale) * canvas.width;
  canvas.style.width = Math.floor(width) / ratio + 'px';
  canvas.style.height = Math.floor(width * 3 / 4) / ratio + 'px';
}

// Frames: the newest one on each animation frame, at its own size; the
// canvas is scaled to 4:3 with nearest-neighbour pixels.
function drawFrames(module, canvas) {
  const context = canvas.getContext('2d');
  let image = null;
  window.addEventListener('resize', () => fitCanvas(canvas));
  fitCanvas(canvas);
  const step = () => {
    if (window.tarnvale.done) return;
    const pixels = module._tarnvale_web_take_frame();
    if (pixels) {
      const width = module._tarnvale_web_frame_width(), height = module._tarnvale_web_frame_height();
      if (!image || image.width !== width || image.height !== height) {
        canvas.width = width;
        canvas.height = height;
        image = context.createImageData(width, height);
        fitCanvas(canvas);
      }
      image.data.set(module.HEAPU8.subarray(pixels, pixels + width * height * 4));
      context.putImageData(image, 0, 0);
      window.tarnvale.frames += 1;
      const position = module._tarnvale_web_position();
      const previous = window.tarnvale.position;
      window.tarnvale.position = position < 0 ? null : [position >> 8, position & 255];
      if (window.tarnvale.position && !window.tarnvale.paused &&
          (!previous || previous[0] !== window.tarnvale.position[0] || previous[1] !== window.tarnvale.position[1])) {
        showMusicPosition(window.tarnvale.position);
      }
      window.tarnvale.holding = module._tarnvale_web_holding() !== 0;
      if (window.tarnvale.firstFrameAt === null) {
        window.tarnvale.firstFrameAt = performance.now() - window.tarnvale.started;
        firstFrame.resolve();
      }
    }
    requestAnimationFrame(step);
  };
  requestAnimationFrame(step);
}

function toggleFullscreen() {
  const screen = document.getElementById('screen');
  if (document.fullscreenElement) document.exitFullscreen();
  else screen.requestFullscreen().catch(() => {});
}

// F12: the canvas as a PNG file, downloaded.
let screenshots = 0;
function saveScreenshot(canvas) {
  canvas.toBlob((blob) => {
    const link = document.createElement('a');
    link.href = URL.createObjectURL(blob);
    link.download = 'shot-' + (++screenshots) + '.png';
    link.click();
    setTimeout(() => URL.revokeObjectURL(link.href), 1000);
  }, 'image/png');
}

// The seek bar under the canvas: a mark at each chapter's music position (a
// click goes to that chapter), the music played so far, and the status line
// naming the chapter on show or the one a seek goes to.
const LastOrder = 63;
function musicShare(position) { return Math.min(1, ((position >> 8) + (position & 255) / 64) / LastOrder); }

function nearestMark(bar, x) {
  let nearest = null, distance = Infinity;
  for (const mark of bar.querySelectorAll('.mark')) {
    const box = mark.getBoundingClientRect(), middle = box.left + box.width / 2;
    if (Math.abs(x - middle) <= box.width / 2 && Math.abs(x - middle) < distance) {
      nearest = mark;
      distance = Math.abs(x - middle);
    }
  }
  return nearest;
}

function showSeekBar(module) {
  const bar = document.getElementById('seekbar');
  const played = bar.querySelector('.played');
  const count = module._tarnvale_web_chapter_count();
  if (count === 0) return;
  const names = [];
  for (let chapter = 1; chapter <= count; ++chapter) {
    const name = module.ccall('tarnvale_web_chapter_name', 'string', ['number'], [chapter]);
    names.push(name);
    const mark = document.createElement('button');
    mark.className = 'mark';
    mark.title = chapter + '. ' + name;
    mark.dataset.chapter = String(chapter);
    mark.style.left = (100 * musicShare(module._tarnvale_web_chapter_music(chapter))) + '%';
    bar.appendChild(mark);
  }
  // A click or tap goes to the nearest mark whose box it hits, so that marks
  // whose boxes overlap make one target; a click without a place (a key on
  // a focused mark) goes to that mark.
  bar.addEventListener('click', (event) => {
    const mark = event.detail === 0 ? event.target.closest('.mark') : nearestMark(bar, event.clientX);
    if (!mark) return;
    event.preventDefault();
    module._tarnvale_web_seek_chapter(Number(mark.dataset.chapter));
    document.getElementById('canvas').focus();
  });
  bar.classList.add('shown');
  window.tarnvale.chapterNames = names;
  seekAnywhere(module, bar);
  followTheShow(module, bar);
  let shown = -1, going = -1;
  const step = () => {
    if (window.tarnvale.done) return;
    const chapter = module._tarnvale_web_chapter(), goingTo = module._tarnvale_web_going_to();
    window.tarnvale.chapter = chapter;
    window.tarnvale.goingTo = goingTo;
    // Pause and the end of the show are the session's: a seek resumes, Esc
    // takes a while to end the show; the status line follows.
    const paused = module._tarnvale_web_paused() !== 0, ending = module._tarnvale_web_ending() !== 0;
    if (paused !== window.tarnvale.paused) {
      window.tarnvale.paused = paused;
      showPaused(paused);
    }
    if (ending !== window.tarnvale.ending) {
      window.tarnvale.ending = ending;
      showMusicPosition(window.tarnvale.position || [0, 0]);
    }
    if (window.tarnvale.position) {
      const [order, row] = window.tarnvale.position;
      played.style.width = (100 * musicShare(order * 256 + row)) + '%';
    }
    if (chapter !== shown || goingTo !== going) {
      shown = chapter;
      going = goingTo;
      for (const mark of bar.querySelectorAll('.mark')) mark.classList.toggle('on', Number(mark.dataset.chapter) === chapter);
      showMusicPosition(window.tarnvale.position || [0, 0]);
    }
    requestAnimationFrame(step);
  };
  requestAnimationFrame(step);
}

// Keys: the PC's keys go to the program (and not to the browser); F9 (pause),
// F11 and Alt+Enter (full screen), F12 (screenshot) and Page Down, Page Up,
// Home (seeks) belong to the page, as in the window.
function handKeys(module, canvas) {
  const swallowed = new Set();
  const hostKey = (event) => {
    if (event.code === 'F11' || (event.code.endsWith('Enter') && event.altKey)) {
      toggleFullscreen();
    } else if (event.code === 'F9') {
      window.tarnvale.paused = module._tarnvale_web_toggle_pause() !== 0;
      showPaused(window.tarnvale.paused);
    } else if (event.code === 'F12') {
      saveScreenshot(canvas);
    } else if (['PageDown', 'PageUp', 'Home'].includes(event.code)) {
      module._tarnvale_web_seek(['PageDown', 'PageUp', 'Home'].indexOf(event.code));
    } else if (!viewerKey(module, event.code)) {
      return false;
    }
    return true;
  };
  window.addEventListener('keydown', (event) => {
    if (soundPrompt.shown && !event.repeat) {
      swallowed.add(event.code);
      event.preventDefault();
      return;
    }
    if (!event.repeat && hostKey(event)) {
      swallowed.add(event.code);
      event.preventDefault();
      return;
    }
    if (swallowed.has(event.code)) { event.preventDefault(); return; }
    if (event.repeat) { event.preventDefault(); return; }  // the emulated keyboard repeats by itself
    if (sendKey(module, event.code, true)) event.preventDefault();
  });
  window.addEventListener('keyup', (event) => {
    if (swallowed.delete(event.code)) return;
    if (sendKey(module, event.code, false)) event.preventDefault();
  });
  window.addEventListener('blur', () => module._tarnvale_web_release_all());
  canvas.addEventListener('dblclick', () => { if (!touches.recent) toggleFullscreen(); });
  canvas.focus();
}

// A PC key pressed and let go at once; the program sees the whole tap
// however soon the release follows.
function tapKey(module, code) {
  sendKey(module, code, true);
  sendKey(module, code, false);
}

// The PC's keys. While the data files are still on their way they wait
// here: the program reads the files once the questions are answered.
const pcKeys = { ready: true, waiting: [], pressed: false };
function sendKey(module, code, down) {
  if (!module.ccall('tarnvale_web_is_pc_key', 'number', ['string'], [code])) return false;
  pcKeys.pressed = true;
  if (pcKeys.ready) {
    module.ccall('tarnvale_web_key', 'number', ['string', 'number'], [code, down ? 1 : 0]);
  } else {
    if (!pcKeys.waiting.length) setStatus('Loading the data files…');
    pcKeys.waiting.push([code, down]);
  }
  return true;
}
function releaseKeys(module) {
  const waited = pcKeys.waiting.splice(0);
  pcKeys.ready = true;
  for (const [code, down] of waited) sendKey(module, code, down);
}

// Touch on the canvas: a tap is Enter, a swipe up or down is Up or Down, a
// long press is Esc. The first touch also turns the status line to the touch
// controls.
const touches = { recent: false };
const Touch = { swipePixels: 30, longPressMs: 600, stillPixels: 12 };
function handTouches(module, canvas) {
  let start = null;  // the finger down: where, and whether it has done its key
  const done = (code) => { tapKey(module, code); start.done = true; };
  canvas.addEventListener('pointerdown', (event) => {
    if (event.pointerType !== 'touch' || start || soundPrompt.shown) return;
    if (!touches.recent) setStatus(controlsText(true));
    touches.recent = true;
    start = { id: event.pointerId, x: event.clientX, y: event.clientY, done: false };
    start.timer = setTimeout(() => { if (start && !start.done) done('Escape'); }, Touch.longPressMs);
    event.preventDefault();
  });
  canvas.addEventListener('pointermove', (event) => {
    if (!start || event.pointerId !== start.id || start.done) return;
    const dx = event.clientX - start.x, dy = event.clientY - start.y;
    if (Math.abs(dy) >= Touch.swipePixels && Math.abs(dy) > Math.abs(dx)) done(dy < 0 ? 'ArrowUp' : 'ArrowDown');
    else if (Math.hypot(dx, dy) > Touch.stillPixels) clearTimeout(start.timer);
  });
  const lift = (event) => {
    if (!start || event.pointerId !== start.id) return;
    clearTimeout(start.timer);
    const moved = Math.hypot(event.clientX - start.x, event.clientY - start.y);
    if (!start.done && event.type === 'pointerup' && moved <= Touch.stillPixels) tapKey(module, 'Enter');
    start = null;
  };
  canvas.addEventListener('pointerup', lift);
  canvas.addEventListener('pointercancel', lift);
  canvas.addEventListener('contextmenu', (event) => { if (touches.recent) event.preventDefault(); });
}

// The page form of --data: the user's own files dropped on the page take the
// place of the served ones, up to the moment the program reads them (after
// the questions).
function acceptDroppedFiles(module) {
  const status = document.getElementById('status');
  window.addEventListener('dragover', (event) => { event.preventDefault(); status.classList.add('dropping'); });
  window.addEventListener('dragleave', () => status.classList.remove('dropping'));
  window.addEventListener('drop', async (event) => {
    event.preventDefault();
    status.classList.remove('dropping');
    const taken = [], ignored = [];
    for (const file of event.dataTransfer.files) {
      const name = DataFiles.find((n) => n.toLowerCase() === file.name.toLowerCase());
      if (!name) { ignored.push(file.name); continue; }
      module.FS.writeFile('/data/' + name, new Uint8Array(await file.arrayBuffer()));
      droppedFiles.add(name);
      taken.push(name);
    }
    setStatus((taken.length ? 'Using your ' + taken.join(', ') + '. ' : '') +
              (ignored.length ? 'Not a data file: ' + ignored.join(', ') + '.' : ''));
  });
}

function dataFailure(error) { return 'The data files could not be loaded (' + error.message + ').'; }

function writeDataFiles(FS, files) {
  for (const name of DataFiles) {
    if (!droppedFiles.has(name)) FS.writeFile('/data/' + name, files[name]);
  }
  window.tarnvale.dataLoaded = true;
}

// After the first frame is on the canvas: the data files, then the keys
// that waited for them. Without the files the program says itself what is
// missing.
async function loadDataLater(module, folder) {
  await firstFrame.shown;
  try {
    writeDataFiles(module.FS, await fetchDataFiles(folder));
    if (pcKeys.waiting.length) setStatus(controlsText(touches.recent || isTouchDevice()));
  } catch (error) {
    setStatus(dataFailure(error));
  }
  releaseKeys(module);
}

function readOutputs(module) {
  const FS = module.FS;
  if (FS.analyzePath('/out/trace.tsv').exists) window.tarnvale.trace = FS.readFile('/out/trace.tsv', { encoding: 'utf8' });
  for (const name of FS.readdir('/out')) {
    if (name.startsWith('snap')) window.tarnvale.snapshots[name] = FS.readFile('/out/' + name);
  }
}

// The service worker (tarnvale_sw.js) caches the page's files and adds the
// headers of cross-origin isolation to them: the program's threads share
// memory, which a browser allows only in an isolated page. Where the server
// sends no such headers, the first visit installs the worker and loads the
// page again, once, through it. Resolves to true when the page can run here;
// otherwise the status line says why.
const ReloadedForIsolation = 'tarnvale-reloaded-for-isolation';
async function isolatePage() {
  if (window.crossOriginIsolated) {
    sessionStorage.removeItem(ReloadedForIsolation);
    return true;
  }
  const cannot = (why) => {
    setStatus(why);
    window.tarnvale.done = true;
    window.tarnvale.exitCode = -1;
    return false;
  };
  if (location.protocol === 'file:') {
    return cannot('This page runs from a web server, not from a file (./run.sh --web serves it; any static host will do).');
  }
  if (typeof WebAssembly !== 'object' || typeof Atomics !== 'object' || typeof AudioWorkletNode !== 'function') {
    return cannot('This browser is too old for this page: it needs WebAssembly threads and AudioWorklet.');
  }
  if (!window.isSecureContext || !('serviceWorker' in navigator)) {
    return cannot('This page needs an https:// address (or localhost) to run its threads.');
  }
  if (sessionStorage.getItem(ReloadedForIsolation)) {
    sessionStorage.removeItem(ReloadedForIsolation);
    return cannot('This browser does not isolate the page, which its threads need (is it in a private window?).');
  }
  try {
    await navigator.serviceWorker.register('tarnvale_sw.js');
    await navigator.serviceWorker.ready;
  } catch (error) {
    return cannot('This browser refuses the page\'s service worker, which its threads need (' + error.message + ').');
  }
  sessionStorage.setItem(ReloadedForIsolation, '1');
  location.reload();
  return false;
}

// In an isolated page the worker is installed once the page has what it
// needs, so that it does not compete with the first question. A new build's
// worker takes over at once while the visitor has not begun (the page then
// loads again, as the new build); otherwise at the next visit.
function cachePage(answersItself) {
  if (!('serviceWorker' in navigator)) return;
  const hadWorker = Boolean(navigator.serviceWorker.controller);
  navigator.serviceWorker.addEventListener('controllerchange', () => { if (hadWorker) location.reload(); });
  const takeOverIfIdle = (worker) => {
    if (worker && hadWorker && !answersItself && !pcKeys.pressed && !touches.recent) worker.postMessage('take-over');
  };
  navigator.serviceWorker.register('tarnvale_sw.js').then((registration) => {
    takeOverIfIdle(registration.waiting);
    if (hadWorker) registration.update().catch(() => {});  // offline: the cached build plays
    registration.addEventListener('updatefound', () => {
      const worker = registration.installing;
      worker.addEventListener('statechange', () => { if (worker.state === 'installed') takeOverIfIdle(worker); });
    });
  }).catch((error) => console.warn('the page is not cached for offline use: ' + error.message));
}

async function startTarnvale() {
  const query = new URLSearchParams(location.search);
  const headless = query.has('headless');
  const canvas = document.getElementById('canvas');
  if (!await isolatePage()) return;
  // A run that answers by itself reads the data at once: it waits for them.
  // A visitor answers the questions first: the data come after the first
  // frame, and the keys wait for them (loadDataLater).
  const folder = query.get('data') || 'data';
  const answersItself = headless || query.has('answers') || query.has('keys');
  let files = null;
  if (answersItself) {
    try {
      files = await fetchDataFiles(folder);
    } catch (error) {
      setStatus(dataFailure(error));
      window.tarnvale.done = true;
      window.tarnvale.exitCode = -1;
      return;
    }
  }
  const record = (line) => { window.tarnvale.output.push(line); console.log(line); };
  const module = {
    arguments: programArguments(query),
    print: record,
    printErr: record,
    onExit: (code) => {
      window.tarnvale.exitCode = code;
      window.tarnvale.runMs = performance.now() - window.tarnvale.mainStarted;
      readOutputs(module);
      window.tarnvale.done = true;
      showProgramLines(window.tarnvale.output);
      setStatus('The show has ended (exit code ' + code + '). Reload the page to see it again.');
    },
  };
  makeAudio(module);
  const instance = await TarnvaleModule(module);
  Object.assign(module, instance);
  const FS = instance.FS;
  FS.mkdir('/data');
  FS.mkdir('/out');
  window.tarnvale.module = instance;
  window.tarnvale.loaded = true;
  if (files) {
    writeDataFiles(FS, files);
    cachePage(true);
  } else {
    pcKeys.ready = false;
    loadDataLater(instance, folder).then(() => cachePage(false));
  }
  if (!headless) {
    drawFrames(instance, canvas);
    handKeys(instance, canvas);
    handTouches(instance, canvas);
    // The chapters are known once the window has opened, at the program's start.
    const waitForWindow = () => {
      if (instance._tarnvale_web_chapter_count() > 0) showSeekBar(instance);
      else if (!window.tarnvale.done) setTimeout(waitForWindow, 50);
    };
    waitForWindow();
    acceptDroppedFiles(instance);
    setStatus(controlsText(isTouchDevice()));
  } else {
    setStatus('Running headless at full speed…');
  }
  if (query.has('hold') && !instance.ccall('tarnvale_web_hold_at', 'number', ['string'], [query.get('hold')])) {
    setStatus('hold: not a moment: ' + query.get('hold'));
  }
  window.tarnvale.mainStarted = performance.now();
  instance.callMain(module.arguments);
}
