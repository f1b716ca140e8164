// The page's controls of a video player (tarnvale_page.js calls them): the
// arrows, Space, '.' and ',' once the show is on, the media keys and the
// browser's media session, a click anywhere on the seek bar, links to a
// moment (?at=ORDER:ROW, ?t=SECONDS) and a control that makes one.
'use strict';

// ?at=ORDER:ROW or ?t=SECONDS: the page starts there, as --from does (after
// the questions, or at once with answers=).
function linkedMoment(query) {
  if (query.has('at')) return query.get('at');
  if (query.has('t')) return 't=' + query.get('t');
  return null;
}

// Once the show is on, the arrows seek 5 s and 60 s, Space pauses, '.' and ','
// step a frame; the media keys always do what F9, Page Down and Page Up do.
// True when the page took the key.
const ViewerSeeks = { ArrowLeft: -5000, ArrowRight: 5000, ArrowDown: -60000, ArrowUp: 60000 };
function viewerKey(module, code) {
  if (code === 'MediaPlayPause') return togglePause(module), true;
  if (code === 'MediaTrackNext') return module._tarnvale_web_seek(0), true;
  if (code === 'MediaTrackPrevious') return module._tarnvale_web_seek(1), true;
  if (!module._tarnvale_web_show_on()) return false;
  if (code in ViewerSeeks) module._tarnvale_web_seek_by(ViewerSeeks[code]);
  else if (code === 'Space') togglePause(module);
  else if (code === 'Period') module._tarnvale_web_step();
  else if (code === 'Comma') module._tarnvale_web_step_back();
  else return false;
  return true;
}

function togglePause(module) {
  window.tarnvale.paused = module._tarnvale_web_toggle_pause() !== 0;
  showPaused(window.tarnvale.paused);
}

// The frame on show as the session has it: its time (as --from and ?t= take
// it) and its music position (as ?at= takes it).
function shownFrame(module) {
  const music = module._tarnvale_web_shown_music();
  return { ms: module._tarnvale_web_frame_ms(), order: music >> 8, row: music & 255 };
}

// Paused, the status line names the frame on show.
function pausedText(module) {
  const frame = shownFrame(module);
  return 'Paused at t=' + (frame.ms / 1000).toFixed(3) + ', music ' + frame.order + ':' + frame.row +
         '. F9 or Space resumes; . and , step a frame.';
}

// The bar's axis is the music's (musicShare): a click anywhere goes to the
// moment under the pointer, and the pointer over the bar names that moment
// and the chapter it falls in.
function momentAt(bar, clientX) {
  const box = bar.getBoundingClientRect();
  const share = Math.min(1, Math.max(0, (clientX - box.left) / box.width));
  const rows = Math.round(share * LastOrder * 64);
  return { order: Math.floor(rows / 64), row: rows % 64 };
}

function chapterAtMusic(module, order, row) {
  let found = 0;
  const count = module._tarnvale_web_chapter_count();
  for (let chapter = 1; chapter <= count; ++chapter) {
    if (module._tarnvale_web_chapter_music(chapter) <= order * 256 + row) found = chapter;
  }
  return found;
}

function seekAnywhere(module, bar) {
  const names = window.tarnvale.chapterNames;
  const label = (event) => {
    const { order, row } = momentAt(bar, event.clientX);
    const chapter = chapterAtMusic(module, order, row);
    return order + ':' + row + (chapter > 0 ? ' (' + names[chapter - 1] + ')' : '');
  };
  bar.addEventListener('pointermove', (event) => {
    bar.title = label(event);
    if (event.buttons) setStatus('Going to ' + label(event) + ' on release.');
  });
  bar.addEventListener('pointerup', (event) => {
    if (event.target.classList.contains('mark')) return;  // a mark's own click goes to its chapter
    const { order, row } = momentAt(bar, event.clientX);
    window.tarnvale.lastSeek = order + ':' + row;
    module.ccall('tarnvale_web_seek_moment', 'number', ['string'], [window.tarnvale.lastSeek]);
    document.getElementById('canvas').focus();
  });
}

// While the questions are asked and after the end the bar is hidden; the
// paused state follows the session (Space, the frame steps and the media
// keys pause too); the browser's media session shows the chapter.
function followTheShow(module, bar) {
  const t = window.tarnvale;
  let chapter = -1, pausedShown = null, frameShown = null;
  const session = navigator.mediaSession;
  if (session) {
    const actions = { play: () => t.paused && togglePause(module), pause: () => !t.paused && togglePause(module),
                      nexttrack: () => module._tarnvale_web_seek(0), previoustrack: () => module._tarnvale_web_seek(1) };
    for (const [action, handler] of Object.entries(actions)) {
      try { session.setActionHandler(action, handler); } catch (error) { /* not in this browser */ }
    }
  }
  const step = () => {
    if (t.done) {
      bar.classList.remove('shown');
      return;
    }
    bar.classList.toggle('shown', module._tarnvale_web_show_on() !== 0);
    const paused = module._tarnvale_web_paused() !== 0, frame = module._tarnvale_web_frame_ms();
    if (paused !== pausedShown || (paused && frame !== frameShown)) {
      t.paused = paused;
      pausedShown = paused;
      frameShown = frame;
      showPaused(paused);
      if (paused) document.getElementById('status').textContent = pausedText(module);
    }
    if (session && t.chapter !== chapter && typeof MediaMetadata !== 'undefined') {
      chapter = t.chapter;
      session.metadata = new MediaMetadata({ title: 'Tarnvale', artist: chapter > 0 ? t.chapterNames[chapter - 1] : '' });
    }
    if (session) session.playbackState = paused ? 'paused' : 'playing';
    requestAnimationFrame(step);
  };
  requestAnimationFrame(step);
  addMomentLink(module);
}

// "Link to this moment": the page's address at the frame on show (?at=), on
// the clipboard.
function momentLink(module) {
  const frame = shownFrame(module);
  const query = new URLSearchParams(location.search);
  query.delete('t');
  query.set('at', frame.order + ':' + frame.row);
  return location.origin + location.pathname + '?' + query.toString().replaceAll('%3A', ':').replaceAll('%2C', ',');
}

function addMomentLink(module) {
  const button = document.createElement('button');
  button.id = 'momentlink';
  button.textContent = 'Link to this moment';
  button.style.margin = '6px 10px 0';
  button.addEventListener('click', async () => {
    const link = momentLink(module);
    window.tarnvale.momentLink = link;
    try {
      await navigator.clipboard.writeText(link);
      setStatus('Copied: ' + link);
    } catch (error) {
      setStatus('Link to this moment: ' + link);
    }
    document.getElementById('canvas').focus();
  });
  // Below the status line: the picture, the bar and the status stay together.
  document.getElementById('status').after(button);
}
