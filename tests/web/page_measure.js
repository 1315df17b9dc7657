// What the page costs a phone, measured in headless Chromium with its processor made 4 times
// slower (the DevTools protocol's CPU throttling): the main thread's work in each frame of a
// bot's play, from Chromium's own performance trace (in wall time, and in the thread's processor
// time, which a loaded machine does not swell), the time from navigation to the game's first
// drawn frame from a local server, with and without the service worker's copy, and, on a page of
// its own, the WebGL calls a frame makes. Several builds given at once are measured in turns, so
// a loaded machine weighs on each alike.
//
//   node page_measure.js NAME=URL [NAME=URL...] [--rounds N] [--seconds S] [--loads N] [--rate R]
//                        [--detail N]
// A page whose game runs in a worker is measured on both threads: the main thread's work over the
// frames the worker drew, and the worker's own work a frame. The throttling slows the page's main
// thread only: the DevTools protocol throttles no worker, so the worker's figures are at full speed.
// --whole 1 slows the page's whole process instead, every thread alike (slow_process.py beside
// this file: the process runs 1/R of every 10 ms), so the worker and the compilers are slowed too.
// --detail N also names the N kinds of the trace's events that took the most of the main
// thread's time a frame of play, each by its own time (what ran inside it not counted).
'use strict';

const { chromium } = require('playwright-core');

const flags = { rounds: 3, seconds: 8, loads: 5, rate: 4, detail: 0, whole: 0 };
const builds = [];
for (let i = 2; i < process.argv.length; i++) {
    const a = process.argv[i];
    if (a.startsWith('--') && a.slice(2) in flags) {
        flags[a.slice(2)] = Number(process.argv[++i]);
    } else if (a.includes('=')) {
        builds.push({ name: a.slice(0, a.indexOf('=')), url: a.slice(a.indexOf('=') + 1), play: [], loads: {} });
    } else {
        throw new Error('page_measure: what is "' + a + '"? (NAME=URL, --rounds, --seconds, --loads, --rate, --detail, --whole)');
    }
}
if (builds.length === 0) {
    throw new Error('page_measure: no build to measure (NAME=URL)');
}
const bound_ms = 120000;
// How the slower processor is made, as the figures say it.
const at_rate = flags.rate + 'x' + (flags.whole ? ' (the page\'s whole process slowed)' : '');
const worker_speed = flags.whole ? 'slowed with the page' : 'unthrottled';

function phone(browser) {
    return browser.newContext({ viewport: { width: 400, height: 640 }, hasTouch: true, isMobile: true });
}

function quantile(sorted, q) {
    return sorted.length ? sorted[Math.min(sorted.length - 1, Math.floor(sorted.length * q))] : NaN;
}
function median(xs) {
    return quantile([...xs].sort((a, b) => a - b), 0.5);
}

// Whether a page's game has drawn its first frame, asked in the page: the pages whose game may run
// in a worker say it through wj_page, earlier ones through Module.
function first_frame_drawn() {
    const at = window.wj_page ? window.wj_page.first_frame_ms : window.Module && window.Module.first_frame_ms;
    return at !== null && at !== undefined;
}

// A throttled page of `ctx`, before it navigates.
async function throttled_page(ctx) {
    const page = await ctx.newPage();
    const cdp = await ctx.newCDPSession(page);
    if (!flags.whole) {
        await cdp.send('Emulation.setCPUThrottlingRate', { rate: flags.rate });
    }
    return { page, cdp };
}

// The events of a performance trace recorded while `during` runs.
async function record_trace(cdp, during) {
    const events = [];
    cdp.on('Tracing.dataCollected', (d) => events.push(...d.value));
    const complete = new Promise((resolve) => cdp.once('Tracing.tracingComplete', resolve));
    await cdp.send('Tracing.start', {
        transferMode: 'ReportEvents',
        traceConfig: {
            includedCategories: ['toplevel', 'devtools.timeline', 'disabled-by-default-devtools.timeline', 'v8',
                                 'blink.user_timing', '__metadata'],
            excludedCategories: ['*'],
        },
    });
    await during();
    await cdp.send('Tracing.end');
    await complete;
    return events;
}

function thread_of(e) {
    return e.pid + ':' + e.tid;
}

// The threads of a page in a trace: `frames`, the thread that ran the game's animation frames,
// and `main`, the page's main thread. They are one thread when the game runs in the page's own;
// when it runs in a worker, `main` is the main thread of the worker's renderer process, and
// `worker` is set.
function page_threads(events) {
    const counts = new Map();
    const names = new Map();
    const tasks = new Map();
    for (const e of events) {
        if (e.name === 'FireAnimationFrame') {
            counts.set(thread_of(e), (counts.get(thread_of(e)) || 0) + 1);
        } else if (e.ph === 'M' && e.name === 'thread_name' && e.args) {
            names.set(thread_of(e), e.args.name);
        } else if (e.name === 'ThreadControllerImpl::RunTask' || e.name === 'RunTask') {
            tasks.set(thread_of(e), (tasks.get(thread_of(e)) || 0) + 1);
        }
    }
    const most = (map, accept) => {
        let best = null;
        for (const [k, n] of map) {
            if (accept(k) && (!best || n > map.get(best))) {
                best = k;
            }
        }
        return best;
    };
    const frames = most(counts, () => true);
    if (!frames || !/^DedicatedWorker/.test(names.get(frames) || '')) {
        return { frames, main: frames, worker: false };
    }
    const pid = frames.split(':')[0];
    const main = most(tasks, (k) => k.split(':')[0] === pid && names.get(k) === 'CrRendererMain');
    return { frames, main, worker: true };
}

// The top-level tasks of a thread's events, in order: tasks nested in tasks (a nested message
// loop, or the two names of one task) count once.
function top_tasks(own) {
    const tasks = own.filter((e) => e.name === 'RunTask' || e.name === 'ThreadControllerImpl::RunTask')
                      .sort((a, b) => a.ts - b.ts);
    const top = [];
    for (const t of tasks) {
        const last = top[top.length - 1];
        if (!last || t.ts >= last.ts + last.dur) {
            top.push(t);
        }
    }
    return top;
}

// Each task's wall and processor time summed into the frame whose animation callback came last
// before the task ended; what ran before the first frame and in the last one is left out.
function per_frame(top, callbacks) {
    const work = callbacks.map(() => 0);
    const cpu = callbacks.map(() => 0);
    let f = -1;
    for (const t of top) {
        while (f + 1 < callbacks.length && callbacks[f + 1].ts <= t.ts + t.dur) {
            f++;
        }
        if (f >= 0 && f < callbacks.length - 1) {
            work[f] += t.dur / 1000;
            cpu[f] += (t.tdur || 0) / 1000;
        }
    }
    work.pop();
    cpu.pop();
    return { work, cpu };
}

// The main thread's work in each frame: every task it ran (its whole wall time, so the
// throttling's slowdown is in it) counted in the frame whose animation callback came last before
// the task ended; and of that, the page's own scripts (the animation callback, where the game's
// frame runs, and the page's other callbacks: sound, storage, timers, input). Also where the time
// went. When the game runs in a worker, the frames are the worker's, so the main thread's work a
// frame is its tasks over the frames the worker drew; the worker's own work a frame is beside it.
function frames_of(events) {
    const threads = page_threads(events);
    if (!threads.frames || !threads.main) {
        throw new Error('the trace holds no animation frame of the page');
    }
    const thread = threads.main;
    const own = events.filter((e) => thread_of(e) === thread && e.ph === 'X' && e.dur !== undefined);
    const top = top_tasks(own);
    const frame_events = events.filter((e) => thread_of(e) === threads.frames && e.ph === 'X' && e.dur !== undefined);
    const callbacks = frame_events.filter((e) => e.name === 'FireAnimationFrame').sort((a, b) => a.ts - b.ts);
    const calls = own.filter((e) => e.name === 'FunctionCall').sort((a, b) => a.ts - b.ts);
    const inside = (t, e) => e.ts >= t.ts && e.ts + e.dur <= t.ts + t.dur;
    const work = callbacks.map(() => 0);
    const script = callbacks.map(() => 0);
    const cpu = callbacks.map(() => 0);
    const script_cpu = callbacks.map(() => 0);
    const within = {};
    const add = (kind, ms) => {
        within[kind] = (within[kind] || 0) + ms;
    };
    let f = -1;
    let c = 0;
    let k = 0;
    for (const t of top) {
        while (f + 1 < callbacks.length && callbacks[f + 1].ts <= t.ts + t.dur) {
            f++;
        }
        while (c < calls.length && calls[c].ts < t.ts) {
            c++;
        }
        while (k < callbacks.length && callbacks[k].ts < t.ts) {
            k++;
        }
        // The last frame's tasks may run past the end of the trace: it is left out, and so is
        // what ran before the first.
        if (f < 0 || f === callbacks.length - 1) {
            continue;
        }
        const ms = t.dur / 1000;
        const frame = k < callbacks.length && inside(t, callbacks[k]) ? callbacks[k] : null;
        const call = c < calls.length && inside(t, calls[c]) ? calls[c] : null;
        const what = call && call.args && call.args.data ? call.args.data.functionName || '' : '';
        work[f] += ms;
        cpu[f] += (t.tdur || 0) / 1000;
        if (frame) {
            script[f] += frame.dur / 1000;
            script_cpu[f] += (frame.tdur || 0) / 1000;
            add('the game\'s frame (its animation callback: wasm, JS glue, WebGL calls)', frame.dur / 1000);
            add('the browser\'s frame around it (style, paint, handing the canvas over)', ms - frame.dur / 1000);
        } else if (call) {
            script[f] += ms;
            script_cpu[f] += (t.tdur || 0) / 1000;
            add(/onaudioprocess|wj_sound_answer/.test(what) ? 'mixing sound (the audio output\'s callback)'
                                            : 'the page\'s other scripts (storage callbacks, timers, input)', ms);
        } else {
            add('the browser\'s other tasks', ms);
        }
    }
    for (const a of [work, script, cpu, script_cpu]) {
        a.pop();
    }
    const span = callbacks.length > 1 ? (callbacks[callbacks.length - 1].ts - callbacks[0].ts) / 1000 : 0;
    const own_times = callbacks.length > 1 ? own_time_by_kind(own, callbacks[0].ts, callbacks[callbacks.length - 1].ts)
                                           : {};
    const worker = threads.worker ? per_frame(top_tasks(frame_events), callbacks) : null;
    return { work, script, cpu, script_cpu, span, within, own_times, worker };
}

// Each kind of event's own time (its time less that of the events inside it) in milliseconds,
// over the events of one thread that begin between `from` and `to`.
function own_time_by_kind(events, from, to) {
    const sorted = events.filter((e) => e.ts >= from && e.ts < to).sort((a, b) => a.ts - b.ts || b.dur - a.dur);
    const times = {};
    const open = [];
    for (const e of sorted) {
        while (open.length && open[open.length - 1].end <= e.ts) {
            open.pop();
        }
        if (open.length) {
            const outer = open[open.length - 1].name;
            times[outer] = (times[outer] || 0) - e.dur / 1000;
        }
        times[e.name] = (times[e.name] || 0) + e.dur / 1000;
        open.push({ name: e.name, end: e.ts + e.dur });
    }
    return times;
}

// A bot plays (no trace, no console lines: as a player's page) at the throttled rate, and the
// performance trace covers `flags.seconds` of it after the first run has begun.
async function measure_play(browser, build) {
    const ctx = await phone(browser);
    try {
        const { page, cdp } = await throttled_page(ctx);
        await page.goto(build.url + '/index.html?seed=7&bot=1&bot-skill=0.5&scene=walljump');
        await page.waitForFunction(first_frame_drawn, null, { timeout: bound_ms });
        await page.waitForTimeout(2000);
        const events = await record_trace(cdp, () => page.waitForTimeout(flags.seconds * 1000));
        build.play.push(frames_of(events));
    } finally {
        await ctx.close();
    }
}

// How many WebGL calls a frame of a bot's play makes, and how many of them draw: on a page of its
// own (counting slows the calls), unthrottled, over `flags.seconds` of play.
async function measure_calls(browser, build) {
    const ctx = await phone(browser);
    try {
        const page = await ctx.newPage();
        await page.addInitScript(() => {
            const counts = { calls: 0, draws: 0, frames: [] };
            window.wj_gl_counts = counts;
            // SDL's renderer and the page's batches draw with WebGL 1.
            const proto = WebGLRenderingContext.prototype;
            for (const name of Object.getOwnPropertyNames(proto)) {
                const d = Object.getOwnPropertyDescriptor(proto, name);
                if (typeof d.value !== 'function' || name === 'constructor') {
                    continue;
                }
                const call = d.value;
                const draws = name === 'drawArrays' || name === 'drawElements';
                proto[name] = function () {
                    counts.calls++;
                    if (draws) {
                        counts.draws++;
                    }
                    return call.apply(this, arguments);
                };
            }
            // Each animation frame closes the count of the frame before it.
            const tick = () => {
                counts.frames.push([counts.calls, counts.draws]);
                counts.calls = 0;
                counts.draws = 0;
                requestAnimationFrame(tick);
            };
            requestAnimationFrame(tick);
        });
        // The calls are counted in the page's own thread: a page that runs its game in a worker
        // runs it there for this (the same calls).
        const play = '/index.html?seed=7&bot=1&bot-skill=0.5&scene=walljump';
        await page.goto(build.url + play);
        await page.waitForFunction(first_frame_drawn, null, { timeout: bound_ms });
        if (await page.evaluate(() => !!(window.wj_page && window.wj_page.worker))) {
            await page.goto(build.url + play + '&worker=0');
            await page.waitForFunction(first_frame_drawn, null, { timeout: bound_ms });
        }
        await page.waitForTimeout(2000);
        await page.evaluate(() => {
            window.wj_gl_counts.frames = [];
        });
        await page.waitForTimeout(flags.seconds * 1000);
        build.calls = await page.evaluate(() => window.wj_gl_counts.frames.filter((f) => f[0] > 0));
    } finally {
        await ctx.close();
    }
}

// One opening of the page: milliseconds from navigation to the first drawn frame, and when the
// steps before it ended (the script, the wasm and the data file fetched; the runtime ready).
async function open_once(ctx, build, traced) {
    const { page, cdp } = await throttled_page(ctx);
    // The first frame is told through a binding, not asked for by evaluating in the page: the
    // first evaluation compiles playwright's own script in the page, a task of its own that would
    // hold up the page's start on the throttled thread. Once the frame is drawn that is harmless.
    let drawn;
    const first_frame = new Promise((resolve) => {
        drawn = resolve;
    });
    await page.exposeBinding('wj_measure_drawn', () => drawn());
    await page.addInitScript(() => {
        // The runtime is ready (wasm compiled, the files and the stored records in) when main()
        // is called: Module's own hook, set on the page's Module as the page makes it.
        let module;
        Object.defineProperty(window, 'Module', {
            configurable: true,
            get: () => module,
            set: (m) => {
                module = m;
                const shown = m.wj_first_frame;
                m.wj_first_frame = function () {
                    shown.apply(this, arguments);
                    window.wj_measure_drawn();
                };
                const before = m.onRuntimeInitialized;
                m.onRuntimeInitialized = function () {
                    performance.mark('wj-runtime-ready');
                    if (before) {
                        before.apply(this, arguments);
                    }
                };
            },
        });
        // A page whose game may run in a worker tells its first frame through wj_page.
        let hooks;
        Object.defineProperty(window, 'wj_page', {
            configurable: true,
            get: () => hooks,
            set: (p) => {
                hooks = p;
                let at = p.first_frame_ms;
                Object.defineProperty(p, 'first_frame_ms', {
                    get: () => at,
                    set: (v) => {
                        at = v;
                        if (v !== null) {
                            window.wj_measure_drawn();
                        }
                    },
                });
            },
        });
    });
    const open = async () => {
        await page.goto(build.url + '/index.html');
        let timer;
        const late = new Promise((resolve, reject) => {
            timer = setTimeout(() => reject(new Error('no first frame within ' + bound_ms + ' ms')), bound_ms);
        });
        await Promise.race([first_frame, late]).finally(() => clearTimeout(timer));
    };
    const events = traced ? await record_trace(cdp, open) : (await open(), null);
    const t = await page.evaluate(async () => {
        const page = window.wj_page;
        const out = { first_frame: page ? page.first_frame_ms : Module.first_frame_ms };
        // The files the game loaded: the worker's, when it runs in one.
        const files = page ? await page.resources() : performance.getEntriesByType('resource');
        for (const r of files) {
            const name = new URL(r.name).pathname.split('/').pop();
            if (/^walljump\.(js|wasm|data)$/.test(name)) {
                out[name] = r.responseEnd;
            }
        }
        const ready = performance.getEntriesByName('wj-runtime-ready')[0];
        out.runtime_ready = ready ? ready.startTime : page && page.worker ? page.runtime_ready_ms : NaN;
        out.main_to_first_frame = out.first_frame - out.runtime_ready;
        return out;
    });
    if (events) {
        const threads = page_threads(events);
        t.main_cpu = processor_time_to_first_frame(events, threads.main, threads.frames);
        t.worker_cpu = threads.worker ? processor_time_to_first_frame(events, threads.frames, threads.frames) : NaN;
    }
    await page.close();
    return t;
}

// A thread's processor time from the start of a trace to the end of the page's first animation
// frame (on the thread `frames`): what the opening cost the thread, without the waits for the
// network or for a processor on a loaded machine.
function processor_time_to_first_frame(events, thread, frames) {
    const own = events.filter((e) => thread_of(e) === thread && e.ph === 'X' && e.dur !== undefined);
    const first = events.filter((e) => thread_of(e) === frames && e.name === 'FireAnimationFrame')
                      .sort((a, b) => a.ts - b.ts)[0];
    if (!first) {
        // The trace ended before it recorded the frame (a loaded machine): not counted.
        return NaN;
    }
    let total = 0;
    let end = -1;
    for (const t of own.filter((e) => e.name === 'RunTask' || e.name === 'ThreadControllerImpl::RunTask')
             .sort((a, b) => a.ts - b.ts)) {
        if (t.ts >= end && t.ts <= first.ts) {
            total += (t.tdur || 0) / 1000;
            end = t.ts + t.dur;
        }
    }
    return total;
}

// Opening the page `flags.loads` times: a first visit (a fresh context each, nothing kept), and
// a visit again with the service worker's copy (a context that visited once, served from its
// cache: the network is still there, but nothing of the build comes from it).
async function measure_loads(browser, build) {
    const record = (where, t) => {
        (build.loads[where] = build.loads[where] || []).push(t);
    };
    // One more first visit with a performance trace: kept apart, as tracing slows the page.
    for (let i = 0; i <= flags.loads; i++) {
        const ctx = await phone(browser);
        try {
            const traced = i === flags.loads;
            record(traced ? 'first visit, traced' : 'first visit', await open_once(ctx, build, traced));
        } finally {
            await ctx.close();
        }
    }
    const ctx = await phone(browser);
    try {
        const first = await ctx.newPage();
        await first.goto(build.url + '/index.html');
        await first.evaluate(() => navigator.serviceWorker.ready);
        await first.close();
        for (let i = 0; i < flags.loads; i++) {
            record('from the service worker\'s copy', await open_once(ctx, build));
        }
    } finally {
        await ctx.close();
    }
}

function ms(x) {
    return Number.isFinite(x) ? x.toFixed(x < 10 ? 2 : 0) : '-';
}

function spread(xs) {
    const sorted = [...xs].sort((a, b) => a - b);
    const mean = xs.reduce((s, x) => s + x, 0) / xs.length;
    return 'median ' + ms(quantile(sorted, 0.5)) + ' ms, 95th percentile ' + ms(quantile(sorted, 0.95)) +
           ' ms, mean ' + ms(mean) + ' ms';
}

function report(build) {
    if (build.calls) {
        const calls = build.calls.map((f) => f[0]);
        const draws = build.calls.map((f) => f[1]);
        console.log('measure: ' + build.name + ': WebGL calls a frame of play (unthrottled, ' + calls.length +
                    ' frames): median ' + median(calls) + ', of them draw calls median ' + median(draws));
    }
    const work = build.play.flatMap((p) => p.work);
    const script = build.play.flatMap((p) => p.script);
    const span = build.play.reduce((s, p) => s + p.span, 0);
    const say = (text) => console.log('measure: ' + build.name + ': ' + text);
    const in_worker = build.play.some((p) => p.worker);
    say(work.length + ' frames of a bot\'s play at ' + at_rate + ' (' +
        (span ? (work.length / (span / 1000)).toFixed(1) : '-') + ' a second)' +
        (in_worker ? ', drawn by the game\'s worker, ' + worker_speed + '; the main thread\'s tasks counted ' +
                     'in the worker\'s frames' : ''));
    say('  main-thread work a frame, all of it:   ' + spread(work));
    say('  of it the page\'s own scripts:         ' + spread(script));
    // The same in the thread's own processor time: the throttling's slowdown is in it, but not
    // the waits for a processor that a loaded machine adds to the wall time.
    const times = (key) => build.play.flatMap((p) => p[key]);
    say('  in processor time, all of it:          ' + spread(times('cpu')));
    say('  in processor time, the page\'s scripts: ' + spread(times('script_cpu')));
    const within = {};
    for (const p of build.play) {
        for (const [k, v] of Object.entries(p.within)) {
            within[k] = (within[k] || 0) + v;
        }
    }
    for (const [k, v] of Object.entries(within).sort((a, b) => b[1] - a[1])) {
        say('    ' + ms(v / work.length) + ' ms a frame in ' + k);
    }
    if (in_worker) {
        const of_worker = (key) => build.play.flatMap((p) => (p.worker ? p.worker[key] : []));
        say('  the game\'s worker\'s work a frame, ' + worker_speed + ': ' + spread(of_worker('work')));
        say('  in processor time:                     ' + spread(of_worker('cpu')));
    }
    if (flags.detail > 0) {
        const own_times = {};
        for (const p of build.play) {
            for (const [k, v] of Object.entries(p.own_times)) {
                own_times[k] = (own_times[k] || 0) + v;
            }
        }
        say('  the trace\'s events with the most time of their own, a frame:');
        for (const [k, v] of Object.entries(own_times).sort((a, b) => b[1] - a[1]).slice(0, flags.detail)) {
            say('    ' + ms(v / work.length) + ' ms ' + k);
        }
    }
    for (const [where, loads] of Object.entries(build.loads)) {
        const of = (key) => median(loads.map((t) => t[key]).filter(Number.isFinite));
        if (where.endsWith('traced')) {
            say('the main thread\'s processor time from navigation to the end of the first frame at ' + at_rate +
                ' (traced first visits): median ' + ms(of('main_cpu')) + ' ms (' +
                loads.map((t) => ms(t.main_cpu)).join(', ') + ')');
            if (loads.some((t) => Number.isFinite(t.worker_cpu))) {
                say('  the game\'s worker\'s processor time to then, ' + worker_speed + ': median ' +
                    ms(of('worker_cpu')) + ' ms (' + loads.map((t) => ms(t.worker_cpu)).join(', ') + ')');
            }
            continue;
        }
        say('navigation to the first drawn frame at ' + at_rate + ', ' + where + ': median ' +
            ms(of('first_frame')) + ' ms (' + loads.map((t) => ms(t.first_frame)).join(', ') + ')');
        say('  medians of the steps before it: walljump.js fetched ' + ms(of('walljump.js')) + ' ms, walljump.data ' +
            ms(of('walljump.data')) + ' ms, walljump.wasm ' + ms(of('walljump.wasm')) + ' ms, the runtime ready (main() called) ' +
            ms(of('runtime_ready')) + ' ms; from main() to the first drawn frame ' + ms(of('main_to_first_frame')) + ' ms');
    }
}

async function main() {
    const browser = await chromium.launch({
        executablePath: process.env.WJ_CHROMIUM || '/usr/bin/chromium',
        headless: true,
        args: ['--use-gl=angle', '--use-angle=swiftshader', '--enable-unsafe-swiftshader', '--no-sandbox'],
    });
    const slower = flags.whole
        ? require('child_process').spawn('python3', [__dirname + '/slow_process.py', String(process.pid),
                                                     String(flags.rate)], { stdio: 'inherit' })
        : null;
    try {
        for (const b of builds) {
            await measure_calls(browser, b);
        }
        for (let r = 0; r < flags.rounds; r++) {
            // Each round in the other order, so neither build always goes first.
            const order = r % 2 ? [...builds].reverse() : builds;
            for (const b of order) {
                await measure_play(browser, b);
                await measure_loads(browser, b);
            }
        }
    } finally {
        if (slower) {
            slower.kill();
        }
        await browser.close();
    }
    builds.forEach(report);
}

main().catch((e) => {
    console.log('page_measure: ' + (e && e.stack ? e.stack : e));
    process.exit(1);
});
