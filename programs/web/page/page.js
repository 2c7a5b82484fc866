// The page around the show: the canvas and its scaling, the keyboard,
// fullscreen, the sound's audio context and worklet, the scheduling of the
// program's waits, and the figures the page measures.
//
// Address switches: ?virtual runs the show on simulated time, silent and
// as fast as the page can (its frames are the same on every run);
// &snap=T1,T2,... keeps the picture shown at the first retrace after each
// of those ticks (window.seedsprout.snapshots); &hold=T stops the show
// for good at the picture shown at the first retrace after tick T, which
// stays on the page (window.seedsprout.held) without the fullscreen
// button, as a still to take a screenshot of; a tick that is not a whole
// number is refused (window.seedsprout.errors) and the show not started.
// Headless chromium runs the simulated time as the page's own:
//   chromium --headless --virtual-time-budget=60000 --window-size=1280,960 \
//     --screenshot=still.png "http://localhost:8000/?virtual&hold=1460"
'use strict';

(function () {
  const params = new URLSearchParams(location.search);
  const virtualMode = params.has('virtual');
  // A tick of the show as a switch gives it: a whole decimal number (no
  // sign, fraction, exponent, spaces or words such as Infinity) that the
  // show's tick count can reach; null for anything else, which is refused
  // rather than read as some other tick (abc as 0, 2^32 + 1500 as 1500).
  const MaxTick = 0x7fffffff;
  function tickOf(text) {
    if (!/^[0-9]{1,10}$/.test(text)) return null;
    const tick = Number(text);
    return tick <= MaxTick ? tick : null;
  }
  const refused = [];
  const snapTicks = [];
  for (const s of (params.get('snap') || '').split(',').filter((s) => s !== '')) {
    const tick = tickOf(s);
    if (tick === null) refused.push(`snap=${s}`); else snapTicks.push(tick);
  }
  let holdTick = null;
  if (virtualMode && params.has('hold')) {
    holdTick = tickOf(params.get('hold'));
    if (holdTick === null) refused.push(`hold=${params.get('hold')}`);
  }

  // The worklet's cushion: the longest the page may be away from rendering
  // the sound without the worklet running dry. The longest stretch is a
  // scene's set-up, which computes its tables for up to 18 ms without
  // waiting; the browser's own work comes on top. With 24 ms the worklet
  // ran dry a few times over the show, with 40 ms never.
  const CushionMs = 40;

  const screen = document.getElementById('screen');
  const prompt = document.getElementById('prompt');
  const text = document.getElementById('text');
  const fullscreenButton = document.getElementById('fullscreen');
  if (holdTick !== null) fullscreenButton.style.display = 'none';
  const screenContext = screen.getContext('2d', { alpha: false });

  // The picture at its own size, and at whole multiples of it.
  const source = document.createElement('canvas');
  source.width = 320;
  source.height = 200;
  const sourceContext = source.getContext('2d', { alpha: false, willReadFrequently: virtualMode });
  const enlarged = document.createElement('canvas');
  const enlargedContext = enlarged.getContext('2d', { alpha: false });

  const state = {
    started: false, ended: false, held: false, exitCode: null, stdout: '', step: '', steps: [],
    snapshots: {}, frameTimes: {}, presentTimes: {}, audio: null, errors: [], startMs: 0,
  };
  window.seedsprout = state;
  // The machine's own figures (web_main.cpp), at any moment.
  state.machine = () => JSON.parse(Module.UTF8ToString(Module._seedsprout_stats()));

  // --- Scaling -------------------------------------------------------------------
  //
  // The picture is shown at 4:3 (a 320 x 200 mode fills a 4:3 monitor), as
  // large as the page allows in whole multiples of 320 x 240 device pixels,
  // centred with black around it. Across, every pixel is then a whole
  // number of device pixels. Down, a source row is 1.2 times that: the
  // picture is first enlarged by the whole number just above (each row
  // repeated) and then brought to the height with linear filtering, which
  // blends only the seams between rows, so rows stay sharp and even. At
  // multiples of 1600 x 1200 both ways are whole. A page smaller than
  // 320 x 240 gets the picture brought down smoothly.
  let layout = null;
  function resize() {
    const ratio = window.devicePixelRatio || 1;
    const width = Math.floor(window.innerWidth * ratio), height = Math.floor(window.innerHeight * ratio);
    let k = Math.floor(Math.min(width / 320, height / 240));
    let w, h;
    if (k >= 1) { w = 320 * k; h = 240 * k; } else { w = Math.min(width, Math.floor(height * 4 / 3)); h = Math.floor(w * 3 / 4); }
    w = Math.max(w, 1); h = Math.max(h, 1);
    const left = Math.floor((width - w) / 2), top = Math.floor((height - h) / 2);
    screen.width = w;
    screen.height = h;
    screen.style.width = (w / ratio) + 'px';
    screen.style.height = (h / ratio) + 'px';
    screen.style.left = (left / ratio) + 'px';
    screen.style.top = (top / ratio) + 'px';
    const kx = Math.max(1, Math.ceil(w / 320)), ky = Math.max(1, Math.ceil(h / 200));
    enlarged.width = 320 * kx;
    enlarged.height = 200 * ky;
    layout = { w, h, direct: enlarged.width === w && enlarged.height === h };
    draw();
  }

  let showing = false;  // a graphics picture is in `source`
  function draw() {
    if (!layout) return;
    if (!showing) {
      screenContext.fillStyle = '#000';
      screenContext.fillRect(0, 0, screen.width, screen.height);
      return;
    }
    if (layout.direct) {
      screenContext.imageSmoothingEnabled = false;
      screenContext.drawImage(source, 0, 0, layout.w, layout.h);
      return;
    }
    enlargedContext.imageSmoothingEnabled = false;
    enlargedContext.drawImage(source, 0, 0, enlarged.width, enlarged.height);
    screenContext.imageSmoothingEnabled = true;
    screenContext.imageSmoothingQuality = 'low';
    screenContext.drawImage(enlarged, 0, 0, layout.w, layout.h);
  }

  function putFrame(pointer) {
    const pixels = new Uint8ClampedArray(Module.HEAPU8.buffer, pointer, 320 * 200 * 4);
    sourceContext.putImageData(new ImageData(pixels, 320, 200), 0, 0);
  }

  // --- Main-thread time per display refresh ----------------------------------------
  let busyMs = 0;
  function timed(f) {
    const t0 = performance.now();
    try { return f(); } finally { busyMs += performance.now() - t0; }
  }

  // --- The display refresh -----------------------------------------------------------
  function refresh() {
    if (state.started && !state.ended) {
      (state.frameTimes[state.step] = state.frameTimes[state.step] || []).push(busyMs);
    }
    busyMs = 0;
    timed(pumpSound);
    const t0 = performance.now();
    timed(() => {
      const r = Module._seedsprout_present();
      if (r === 1) { putFrame(Module._seedsprout_frame()); showing = true; draw(); }
      if (r === 2 && showing) { showing = false; draw(); }
    });
    // The display's part of it: the picture through the DAC and onto the canvas.
    if (state.started && !state.ended) {
      (state.presentTimes[state.step] = state.presentTimes[state.step] || []).push(performance.now() - t0);
    }
    if (!state.ended) requestAnimationFrame(refresh);
  }

  // --- The program's waits ------------------------------------------------------------
  //
  // A timer set from a timer's callback is held back to 4 ms by the
  // browser after a few levels; a message from a MessageChannel is not.
  // So every wait starts with a message, waits by a timer until just
  // before its moment, and covers the last stretch with messages, which
  // lets everything else the page has to do run in between.
  const TimerLeadMs = 1.5;
  const channel = new MessageChannel();
  let wake = null, wakeAt = 0;
  channel.port1.onmessage = tick;
  function tick() {
    if (!wake) return;
    timed(pumpSoundSometimes);
    const left = wakeAt - performance.now();
    if (left <= 0) {
      const w = wake;
      wake = null;
      timed(w);
    } else if (left > TimerLeadMs + 0.5) {
      setTimeout(tick, left - TimerLeadMs);
    } else {
      channel.port2.postMessage(null);
    }
  }

  // --- Sound ------------------------------------------------------------------------------
  let audio = null;
  let lastPump = 0;
  function pumpSound() {
    if (audio) { lastPump = performance.now(); Module._seedsprout_sound_render(); }
  }
  function pumpSoundSometimes() {
    if (audio && performance.now() - lastPump > 3) pumpSound();
  }

  async function openSound() {
    const context = new AudioContext({ latencyHint: 'interactive' });
    const resumed = context.resume();
    await context.audioWorklet.addModule('sound_worklet.js');
    const node = new AudioWorkletNode(context, 'seedsprout-sound', {
      numberOfInputs: 0, numberOfOutputs: 1, outputChannelCount: [1],
      processorOptions: { cushionFrames: Math.round(CushionMs * context.sampleRate / 1000) },
    });
    node.connect(context.destination);
    await resumed;
    const figures = {
      state: () => context.state, sampleRate: context.sampleRate, cushionMs: CushionMs,
      baseLatencyMs: (context.baseLatency || 0) * 1000, outputLatencyMs: (context.outputLatency || 0) * 1000,
      reports: 0, dryQuanta: 0, dryFrames: 0, peak: 0, latencies: [], queueTarget: null, queueMeans: [],
      firstPlayedMs: NaN, firstLoudMs: NaN,
    };
    state.audio = figures;
    node.port.onmessage = (e) => {
      const r = e.data;
      ++figures.reports;
      figures.dryQuanta = r.dryQuanta;
      figures.dryFrames = r.dryFrames;
      figures.peak = Math.max(figures.peak, r.peak);
      figures.firstPlayedMs = r.firstPlayedMs;
      figures.firstLoudMs = r.firstLoudMs;
      figures.queueMeans.push(r.queueMean * 1000 / context.sampleRate);
      if (!Number.isNaN(r.playingMs) && context.getOutputTimestamp && !state.ended) {
        const ts = context.getOutputTimestamp();
        const heardAt = ts.performanceTime + (r.contextTime - ts.contextTime) * 1000;
        figures.latencies.push(heardAt - (state.startMs + r.playingMs));
      }
      // The worklet's clock against the page's: the queue's mean over its
      // first second is the level to keep.
      if (figures.queueMeans.length === 20) {
        figures.queueTarget = figures.queueMeans.reduce((a, b) => a + b, 0) / 20;
      } else if (figures.queueTarget !== null && !state.ended) {
        Module._seedsprout_sound_follow(r.queueMean * 1000 / context.sampleRate - figures.queueTarget);
      }
    };
    audio = { context, node };
    return context;
  }

  // --- Keyboard and fullscreen ------------------------------------------------------------
  // KeyboardEvent.code to the key's USB usage.
  const usages = {};
  'ABCDEFGHIJKLMNOPQRSTUVWXYZ'.split('').forEach((c, i) => { usages['Key' + c] = 4 + i; });
  '1234567890'.split('').forEach((c, i) => { usages['Digit' + c] = 30 + i; });
  ['Enter', 'Escape', 'Backspace', 'Tab', 'Space', 'Minus', 'Equal', 'BracketLeft', 'BracketRight', 'Backslash',
    'IntlHash', 'Semicolon', 'Quote', 'Backquote', 'Comma', 'Period', 'Slash', 'CapsLock']
    .forEach((c, i) => { usages[c] = 40 + i; });
  for (let i = 1; i <= 12; ++i) usages['F' + i] = 57 + i;
  ['PrintScreen', 'ScrollLock', 'Pause', 'Insert', 'Home', 'PageUp', 'Delete', 'End', 'PageDown', 'ArrowRight',
    'ArrowLeft', 'ArrowDown', 'ArrowUp', 'NumLock', 'NumpadDivide', 'NumpadMultiply', 'NumpadSubtract', 'NumpadAdd',
    'NumpadEnter', 'Numpad1', 'Numpad2', 'Numpad3', 'Numpad4', 'Numpad5', 'Numpad6', 'Numpad7', 'Numpad8', 'Numpad9',
    'Numpad0', 'NumpadDecimal', 'IntlBackslash'].forEach((c, i) => { usages[c] = 70 + i; });
  const controlCharacters = { Enter: 13, Escape: 27, Backspace: 8, Tab: 9 };

  function toggleFullscreen() {
    if (document.fullscreenElement) document.exitFullscreen().catch(() => {});
    else document.documentElement.requestFullscreen().catch(() => {});
  }

  window.addEventListener('keydown', (e) => {
    if (e.code === 'F11') { e.preventDefault(); toggleFullscreen(); return; }
    if (!state.started) { if (!e.repeat) { e.preventDefault(); start(); } return; }
    const usage = usages[e.code];
    if (usage === undefined || state.ended || !Module._seedsprout_key) return;
    const character = e.key.length === 1 ? e.key.charCodeAt(0) : (controlCharacters[e.key] || 0);
    if (Module._seedsprout_key(usage, character)) e.preventDefault();
  });
  prompt.addEventListener('click', () => start());
  screen.addEventListener('click', () => { if (!state.started) start(); });
  window.addEventListener('dblclick', (e) => { if (e.target !== fullscreenButton) toggleFullscreen(); });
  fullscreenButton.addEventListener('click', (e) => { e.stopPropagation(); toggleFullscreen(); });
  window.addEventListener('resize', resize);
  window.addEventListener('pagehide', () => { if (state.started && !state.ended) Module._seedsprout_break(); });

  // --- The show ------------------------------------------------------------------------------
  let ready = false, startWanted = false;

  async function start() {
    if (state.started) return;
    if (refused.length > 0) {
      // The switches say what to show; one that cannot be followed stops
      // the show before it starts.
      const why = `not a tick of the show (a whole number from 0 to ${MaxTick}): ${refused.join(', ')}`;
      if (!state.errors.includes(why)) state.errors.push(why);
      prompt.textContent = why;
      return;
    }
    if (!ready) { startWanted = true; prompt.textContent = 'loading...'; return; }
    state.started = true;
    prompt.style.display = 'none';
    try {
      if (!virtualMode) {
        Module._seedsprout_prepare();
        const context = await openSound();
        Module._seedsprout_sound_open(context.sampleRate, CushionMs);
      }
      for (const t of snapTicks) Module._seedsprout_request_snapshot(t);
      if (holdTick !== null) Module._seedsprout_hold(holdTick);
      state.startMs = performance.now();
      requestAnimationFrame(refresh);
      const code = await Module.ccall('seedsprout_run', 'number', ['number'], [virtualMode ? 1 : 0], { async: true });
      finish(code);
    } catch (error) {
      state.errors.push(String(error));
      console.error(error);
    }
  }

  function finish(code) {
    state.exitCode = code;
    state.ended = true;
    if (holdTick !== null && !state.held) state.errors.push(`hold=${holdTick}: the show ended before that tick`);
    state.stats = state.machine();
    if (audio) audio.node.port.postMessage({ end: true });
    showing = false;
    draw();
    screen.style.display = 'none';
    fullscreenButton.style.display = 'none';
    text.textContent = state.stdout;
    text.style.display = 'block';
  }

  window.Module = {
    page: {
      suspendUntil(ms, wakeUp) { wake = wakeUp; wakeAt = ms; channel.port2.postMessage(null); },
      held() { state.held = true; },
      stdout(s) { state.stdout += s.replace(/\r\n/g, '\n'); },
      step(name) {
        state.step = name;
        const m = virtualMode ? {} : state.machine();
        state.steps.push({ name, atMs: performance.now() - state.startMs, machineMs: m.machineMs,
                           videoWrites: m.videoWrites, ticks: m.timerInterruptsRun, retraceWakesLate: m.retraceWakesLate });
      },
      soundBlock(samples, startMs) { audio.node.port.postMessage({ samples, startMs }, [samples.buffer]); },
      snapshot(tick, pointer) {
        // Through the canvas, as the page shows it.
        putFrame(pointer);
        const pixels = sourceContext.getImageData(0, 0, 320, 200).data;
        let binary = '';
        for (let i = 0; i < pixels.length; i += 4) {
          binary += String.fromCharCode(pixels[i], pixels[i + 1], pixels[i + 2]);
        }
        state.snapshots[tick] = btoa(binary);
      },
    },
    print: (s) => console.log(s),
    printErr: (s) => console.warn(s),
    onRuntimeInitialized() {
      ready = true;
      if (virtualMode || startWanted) start();
    },
  };

  resize();
})();
