// The page of Tarnvale: starts the program (tarnvale.js) on a worker with the
// arguments of the page's query, gives it the data files, draws its frames on
// the canvas at 4:3, hands it the keys and plays its sound through WebAudio.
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
  releaseHold() { this.module._tarnvale_web_release_hold(); this.holding = false; },
  done: false,        // the program ended
  runMs: null,        // from the program's start to its end
  exitCode: null,
  output: [],         // the program's standard output and error, line by line
  trace: null,        // the trace file, when asked for
  snapshots: {},      // the snapshot files by name, when asked for
  audio: { rate: 0, pulled: 0, analyser: null },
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

function setStatus(text) { document.getElementById('status').textContent = text; }

const ShowKeys = 'Esc ends the show; F9 pauses; F12 saves a screenshot; F11 or a double click: full screen.';

// The status line follows the music once the show has started (the
// questions are at 0:0); 255:255 is the song's end.
// With the seek bar, the chapter on show or the one a seek goes to leads.
function showMusicPosition(position) {
  const [order, row] = position;
  const t = window.tarnvale, names = t.chapterNames || [];
  const chapter = t.goingTo > 0 ? 'Going to ' + names[t.goingTo - 1] + '… '
                : t.chapter > 0 && names.length ? names[t.chapter - 1] + ': ' : '';
  if (order === 0 && row === 0 && !chapter) return;
  const keys = names.length ? ShowKeys + ' Page Down, Page Up, Home: the chapters.' : ShowKeys;
  setStatus(chapter + (order === 255 && row === 255 ? 'The music has ended. ' + keys
                                                    : 'Music at order ' + order + ', row ' + row + '. ' + keys));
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
  return args;
}

async function fetchDataFiles(folder) {
  const files = {};
  await Promise.all(DataFiles.map(async (name) => {
    const response = await fetch(folder + '/' + name);
    if (!response.ok) throw new Error(name + ': ' + response.status + ' ' + response.statusText);
    files[name] = new Uint8Array(await response.arrayBuffer());
  }));
  return files;
}

// The sound: a node that takes the card's samples from the program, then an
// analyser (what the page measures), then the speakers.
function makeAudio(module) {
  let context = null, node = null, left = 0, right = 0;
  const frames = 2048;
  const resume = () => { if (context && context.state === 'suspended') context.resume(); };
  window.addEventListener('keydown', resume);
  window.addEventListener('pointerdown', resume);
  module.tarnvaleStartAudio = (rate) => {
    if (context && context.sampleRate !== rate) {  // a card of another rate
      context.close();
      context = null;
    }
    if (!context) {
      try { context = new AudioContext({ sampleRate: rate }); }
      catch (error) { console.warn('no audio at ' + rate + ' Hz: ' + error); return; }
      if (!left) left = module._malloc(frames * 4);
      if (!right) right = module._malloc(frames * 4);
    }
    node = context.createScriptProcessor(frames, 0, 2);
    const analyser = context.createAnalyser();
    analyser.fftSize = 2048;
    node.onaudioprocess = (event) => {
      const out = event.outputBuffer;
      window.tarnvale.audio.pulled += module._tarnvale_web_audio_pull(left, right, out.length);
      out.getChannelData(0).set(module.HEAPF32.subarray(left >> 2, (left >> 2) + out.length));
      out.getChannelData(1).set(module.HEAPF32.subarray(right >> 2, (right >> 2) + out.length));
    };
    node.connect(analyser);
    analyser.connect(context.destination);
    window.tarnvale.audio.rate = rate;
    window.tarnvale.audio.analyser = analyser;
    resume();
  };
  module.tarnvaleStopAudio = () => {
    if (node) node.disconnect();
    node = null;
  };
}

// Frames: the newest one on each animation frame, at its own size; the page's
// style scales the canvas to 4:3 with nearest-neighbour pixels.
function drawFrames(module, canvas) {
  const context = canvas.getContext('2d');
  let image = null;
  const fit = () => {
    const box = canvas.parentElement.getBoundingClientRect();
    const width = Math.min(box.width, box.height * 4 / 3);
    canvas.style.width = Math.floor(width) + 'px';
    canvas.style.height = Math.floor(width * 3 / 4) + 'px';
  };
  window.addEventListener('resize', fit);
  fit();
  const step = () => {
    if (window.tarnvale.done) return;
    const pixels = module._tarnvale_web_take_frame();
    if (pixels) {
      const width = module._tarnvale_web_frame_width(), height = module._tarnvale_web_frame_height();
      if (!image || image.width !== width || image.height !== height) {
        canvas.width = width;
        canvas.height = height;
        image = context.createImageData(width, height);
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
      if (window.tarnvale.firstFrameAt === null) window.tarnvale.firstFrameAt = performance.now() - window.tarnvale.started;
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
    mark.addEventListener('click', (event) => {
      event.preventDefault();
      module._tarnvale_web_seek_chapter(chapter);
      document.getElementById('canvas').focus();
    });
    bar.appendChild(mark);
  }
  bar.classList.add('shown');
  window.tarnvale.chapterNames = names;
  let shown = -1, going = -1;
  const step = () => {
    if (window.tarnvale.done) return;
    const chapter = module._tarnvale_web_chapter(), goingTo = module._tarnvale_web_going_to();
    window.tarnvale.chapter = chapter;
    window.tarnvale.goingTo = goingTo;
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
  let statusBeforePause = '';
  const hostKey = (event) => {
    if (event.code === 'F11' || (event.code.endsWith('Enter') && event.altKey)) {
      toggleFullscreen();
    } else if (event.code === 'F9') {
      const paused = module._tarnvale_web_toggle_pause() !== 0;
      window.tarnvale.paused = paused;
      if (paused) statusBeforePause = document.getElementById('status').textContent;
      setStatus(paused ? 'Paused: F9 resumes.' : statusBeforePause);
    } else if (event.code === 'F12') {
      saveScreenshot(canvas);
    } else if (['PageDown', 'PageUp', 'Home'].includes(event.code)) {
      module._tarnvale_web_seek(['PageDown', 'PageUp', 'Home'].indexOf(event.code));
    } else {
      return false;
    }
    return true;
  };
  window.addEventListener('keydown', (event) => {
    if (!event.repeat && hostKey(event)) {
      swallowed.add(event.code);
      event.preventDefault();
      return;
    }
    if (swallowed.has(event.code)) { event.preventDefault(); return; }
    if (event.repeat) { event.preventDefault(); return; }  // the emulated keyboard repeats by itself
    if (module.ccall('tarnvale_web_key', 'number', ['string', 'number'], [event.code, 1])) event.preventDefault();
  });
  window.addEventListener('keyup', (event) => {
    if (swallowed.delete(event.code)) return;
    if (module.ccall('tarnvale_web_key', 'number', ['string', 'number'], [event.code, 0])) event.preventDefault();
  });
  window.addEventListener('blur', () => module._tarnvale_web_release_all());
  canvas.addEventListener('dblclick', toggleFullscreen);
  canvas.focus();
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
      taken.push(name);
    }
    setStatus((taken.length ? 'Using your ' + taken.join(', ') + '. ' : '') +
              (ignored.length ? 'Not a data file: ' + ignored.join(', ') + '.' : ''));
  });
}

function readOutputs(module) {
  const FS = module.FS;
  if (FS.analyzePath('/out/trace.tsv').exists) window.tarnvale.trace = FS.readFile('/out/trace.tsv', { encoding: 'utf8' });
  for (const name of FS.readdir('/out')) {
    if (name.startsWith('snap')) window.tarnvale.snapshots[name] = FS.readFile('/out/' + name);
  }
}

async function startTarnvale() {
  const query = new URLSearchParams(location.search);
  const headless = query.has('headless');
  const canvas = document.getElementById('canvas');
  if (!window.crossOriginIsolated) {
    // The program's threads share memory, which a browser allows only then.
    setStatus('This page must be served cross-origin isolated (./run.sh --web serves it so).');
    window.tarnvale.done = true;
    window.tarnvale.exitCode = -1;
    return;
  }
  let files;
  try {
    files = await fetchDataFiles(query.get('data') || 'data');
  } catch (error) {
    setStatus('The data files could not be loaded (' + error.message + ').');
    window.tarnvale.done = true;
    window.tarnvale.exitCode = -1;
    return;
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
  for (const name of DataFiles) FS.writeFile('/data/' + name, files[name]);
  window.tarnvale.module = instance;
  window.tarnvale.loaded = true;
  if (query.has('hold') && !instance.ccall('tarnvale_web_hold_at', 'number', ['string'], [query.get('hold')])) {
    setStatus('hold: not a moment: ' + query.get('hold'));
  }
  if (!headless) {
    drawFrames(instance, canvas);
    handKeys(instance, canvas);
    // The chapters are known once the window has opened, at the program's start.
    const waitForWindow = () => {
      if (instance._tarnvale_web_chapter_count() > 0) showSeekBar(instance);
      else if (!window.tarnvale.done) setTimeout(waitForWindow, 50);
    };
    waitForWindow();
    acceptDroppedFiles(instance);
    setStatus('Arrows and Enter answer the questions; ' + ShowKeys + ' ' +
              'Drop your own MUSIC.DAT, tarnvale.dat, sphere.pal here to use them.');
  } else {
    setStatus('Running headless at full speed…');
  }
  window.tarnvale.mainStarted = performance.now();
  instance.callMain(module.arguments);
}
