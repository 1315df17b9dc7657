// The browser build played in headless Chromium with touch: through the menu into a run, a tap
// on the character, the course scrolling, the picture on the canvas, a bot's best score
// surviving a reload, the pause when the page is hidden or blurred, two tabs that never lower
// each other's best, the manifest and its icons, a second visit with no network, and a new
// build taking over at the next launch. Run by tools/web-test, which builds and serves the page.
//
//   node page_test.js URL
'use strict';

const { chromium } = require('playwright-core');
const fs = require('fs');
const http = require('http');
const os = require('os');
const path = require('path');

const base = process.argv[2];
const assets = path.join(__dirname, '..', '..', 'assets');
const wait_bound_ms = 60000;

let failures = 0;
function check(ok, what) {
    console.log((ok ? 'ok   ' : 'FAIL ') + what);
    if (!ok) {
        failures++;
    }
    return ok;
}

// `promise`, or a failure once the wait is over.
function within(promise, what) {
    let timer;
    const late = new Promise((resolve, reject) => {
        timer = setTimeout(() => reject(new Error('no ' + what + ' within ' + wait_bound_ms / 1000 + ' s')), wait_bound_ms);
    });
    return Promise.race([promise, late]).finally(() => clearTimeout(timer));
}

// A page and its trace: every console line that is a JSON object is a trace line.
function watch(page) {
    const w = { trace: [], lines: [], types: [], waiters: [] };
    page.on('console', (m) => {
        const text = m.text();
        w.lines.push(text);
        w.types.push(m.type());
        if (text.startsWith('{')) {
            try {
                w.trace.push(JSON.parse(text));
            } catch (e) {
                w.lines.push('not a trace line: ' + text);
            }
        }
        w.waiters = w.waiters.filter((f) => !f());
    });
    page.on('pageerror', (e) => w.lines.push('page error: ' + e));
    // Resolves with the first trace line (from index `from` on) that `pred` accepts.
    w.until = (pred, what, from = 0) =>
        new Promise((resolve, reject) => {
            const look = () => {
                for (let i = from; i < w.trace.length; i++) {
                    if (pred(w.trace[i])) {
                        resolve({ line: w.trace[i], index: i });
                        return true;
                    }
                }
                return false;
            };
            if (look()) {
                return;
            }
            const timer = setTimeout(() => {
                reject(new Error('no trace line for ' + what + ' within ' + wait_bound_ms / 1000 + ' s; last lines:\n' +
                                 w.lines.slice(-15).join('\n')));
            }, wait_bound_ms);
            w.waiters.push(() => {
                if (look()) {
                    clearTimeout(timer);
                    return true;
                }
                return false;
            });
        });
    w.until_line = (text, from) =>
        new Promise((resolve, reject) => {
            const look = () => w.lines.indexOf(text, from) >= 0;
            if (look()) {
                resolve();
                return;
            }
            const timer = setTimeout(() => reject(new Error('no console line "' + text + '"')), wait_bound_ms);
            w.waiters.push(() => {
                if (look()) {
                    clearTimeout(timer);
                    resolve();
                    return true;
                }
                return false;
            });
        });
    return w;
}

// An entity of a template by its name (the board's controls, spawned where their template puts
// them).
function template_entity(name) {
    for (const file of fs.readdirSync(path.join(assets, 'templates'))) {
        const data = JSON.parse(fs.readFileSync(path.join(assets, 'templates', file), 'utf8'));
        const entity = data.entities.find((e) => e.name === name);
        if (entity) {
            return entity;
        }
    }
    return undefined;
}

function scene_entity(scene, name) {
    const data = JSON.parse(fs.readFileSync(path.join(assets, 'scenes', scene + '.json'), 'utf8'));
    const camera = data.entities.find((e) => (e.components || []).some((c) => c.type === 'camera' && c.main));
    const cam = camera.components.find((c) => c.type === 'camera');
    const entity = data.entities.find((e) => e.name === name) || template_entity(name);
    return { at: entity.position, centre: camera.position, half_height: cam.half_height };
}

// Where a world point of a scene lies on the page: the camera's 9:16 picture centred in the canvas.
async function page_point(page, scene, name) {
    const e = scene_entity(scene, name);
    const r = await page.evaluate(() => {
        const b = document.getElementById('canvas').getBoundingClientRect();
        return { x: b.left, y: b.top, w: b.width, h: b.height };
    });
    const h = Math.min(r.h, (r.w * 16) / 9);
    const ppu = h / (2 * e.half_height);
    return {
        x: r.x + r.w / 2 + (e.at[0] - e.centre[0]) * ppu,
        y: r.y + r.h / 2 - (e.at[1] - e.centre[1]) * ppu,
    };
}

// Taps the entity `name` of `scene`, once a second until the game takes the press: an advert
// card over the game takes the taps meanwhile (it closes by itself).
async function tap(page, w, scene, name) {
    const p = await page_point(page, scene, name);
    let from = w.trace.length;
    let pressed = null;
    for (let attempt = 0; attempt < 8 && !pressed; attempt++) {
        from = w.trace.length;
        await page.touchscreen.tap(p.x, p.y);
        await page.waitForTimeout(1000);
        const i = w.trace.findIndex((l, k) => k >= from && l.event === 'press');
        pressed = i >= 0 ? { line: w.trace[i], index: i } : null;
    }
    if (!pressed) {
        throw new Error('eight taps on ' + name + ' pressed nothing; last lines:\n' + w.lines.slice(-15).join('\n'));
    }
    const presses = w.trace.slice(from).filter((l) => l.event === 'press');
    check(presses.length === 1, 'one touch on ' + name + ' is one press (' + presses.length + ')');
    check(pressed.line.name === name, 'the touch pressed ' + name + ' (' + pressed.line.name + ')');
    return pressed.index;
}

// What share of the canvas a screenshot covers with the game's picture, and how many colours.
async function picture_of(page) {
    const png = await page.screenshot({ type: 'png' });
    return page.evaluate(async (data) => {
        const img = new Image();
        img.src = 'data:image/png;base64,' + data;
        await img.decode();
        const c = document.createElement('canvas');
        c.width = img.width;
        c.height = img.height;
        const g = c.getContext('2d');
        g.drawImage(img, 0, 0);
        const px = g.getImageData(0, 0, c.width, c.height).data;
        const colours = new Set();
        for (let i = 0; i < px.length; i += 4) {
            colours.add(((px[i] >> 4) << 8) | ((px[i + 1] >> 4) << 4) | (px[i + 2] >> 4));
        }
        return { colours: colours.size, width: c.width, height: c.height };
    }, png.toString('base64'));
}

// The page's trace up to line `upto`, byte for byte, is the one the native build's headless
// runner writes with the same flags: without threads the services hand over the same things at
// the same frames.
function same_as_native(w, upto, flags, what) {
    const native = process.env.WJ_NATIVE_BINARY;
    if (!native || !fs.existsSync(native)) {
        console.log('skip the comparison with the native trace: WJ_NATIVE_BINARY names no walljump program');
        return;
    }
    const page_lines = w.lines.filter((l) => l.startsWith('{')).slice(0, upto + 1);
    const frames = w.trace[upto].frame + 1;
    const data_dir = fs.mkdtempSync(path.join(require('os').tmpdir(), 'wj-web-native-'));
    try {
        const out = require('child_process').execFileSync(
            native,
            ['--headless', ...flags, '--frames', String(frames), '--data-dir', data_dir, '--quiet', '--trace', '-'],
            { encoding: 'utf8', maxBuffer: 64 << 20, timeout: 60000 });
        const native_lines = out.split('\n').slice(0, page_lines.length);
        const differ = page_lines.findIndex((l, i) => l !== native_lines[i]);
        check(differ < 0, what + ': the page\'s trace is the native headless one, ' + page_lines.length + ' lines' +
              (differ < 0 ? '' : ' (line ' + (differ + 1) + ': ' + page_lines[differ] + ' against ' +
                                  native_lines[differ] + ')'));
    } finally {
        fs.rmSync(data_dir, { recursive: true, force: true });
    }
}

// The page draws its picture through batches of its own; asked, it draws the next one through
// SDL's renderer as well and counts the pixels where the two differ.
async function drawn_both_ways(page, what) {
    const r = await within(page.evaluate(() => wj_page.drawing_check()), 'the drawing check\'s answer');
    check(r.differing === 0 && r.pixels > 0, what + ': the page\'s batched picture is SDL\'s, pixel for pixel (' +
          r.differing + ' of ' + r.pixels + ' pixels differ)');
}

// The page's sound: its output's state, and with `compared` its counters with the game's tally
// of what it sent, taken at one point of their port's order: the output took in the same samples
// in the same order, the quiets where they fell.
async function sound_of(page, compared = false) {
    return page.evaluate(async (compared) => {
        const state = typeof wj_page_sound === 'object' ? wj_page_sound.state() : 'none';
        return compared && state !== 'none' ? Object.assign({ state }, await wj_page_sound.stats()) : { state };
    }, compared);
}
function heard_as_mixed(heard, what) {
    check(heard.output && heard.sent.frames > 0 && heard.output.received === heard.sent.frames &&
              heard.output.quiets === heard.sent.quiets && heard.output.hash === heard.sent.hash,
          what + ': the sound output took in the samples the game mixed, in order (' + JSON.stringify(heard) + ')');
}

// A browser without an audio worklet: the older output plays the same queue, said once; it stops
// while the page is hidden and goes on when it is shown.
async function sound_without_a_worklet(context) {
    const page = await context.newPage();
    const w = watch(page);
    await page.addInitScript(() => {
        delete window.AudioWorkletNode;
    });
    await page.goto(base + '/index.html?seed=7&bot=1&scene=walljump&trace=console');
    await w.until((l) => l.frame >= 30, 'half a second of play');
    await tap_canvas(page);
    await w.until((l) => l.event === 'sound', 'a sound');
    await page.waitForTimeout(1000);
    heard_as_mixed(await sound_of(page, true), 'without an audio worklet');
    const said = w.lines.filter((l) => l.startsWith('walljump: sound through the older audio output'));
    check(said.length === 1, 'the older output is said once in the console (' + said.join(' / ') + ')');
    const becomes = async (state) => {
        await page.waitForFunction((s) => wj_page_sound.state() === s, state, { timeout: 5000 }).catch(() => {});
        return (await sound_of(page)).state;
    };
    await set_hidden(page, true);
    const hidden = await becomes('suspended');
    await set_hidden(page, false);
    const shown = await becomes('running');
    check(hidden === 'suspended' && shown === 'running',
          'the sound stops while the page is hidden (' + hidden + ', then ' + shown + ')');
    await page.close();
}

// With ?worker=0 the game runs in the page's own thread (as where a worker cannot draw), and the
// console says why: it starts as the native program does, sound starts at the first tap, a run
// begins and is drawn as SDL draws it. In a profile of its own, as on a first launch.
async function in_the_page_thread(browser) {
    const context = await phone(browser);
    const page = await context.newPage();
    const w = watch(page);
    await page.goto(base + '/index.html?seed=7&trace=console&worker=0');
    const menu = await w.until((l) => l.event === 'scene' && l.name === 'MainMenu', '?worker=0, the menu');
    check(!(await page.evaluate(() => wj_page.worker)) &&
          w.lines.includes('walljump: the game runs in the page\'s thread: asked for by ?worker=0'),
          '?worker=0: the game runs in the page\'s thread, and the console says why');
    same_as_native(w, menu.index, ['--seed', '7'], '?worker=0, start-up to the menu');
    const before = (await sound_of(page)).state;
    const into_run = await tap(page, w, 'MainMenu', 'start');
    const after = (await sound_of(page)).state;
    check(before === 'suspended' && after === 'running',
          '?worker=0: sound starts at the first tap (' + before + ', then ' + after + ')');
    await w.until((l) => l.event === 'scene' && l.name === 'walljump', '?worker=0, the run', into_run);
    await drawn_both_ways(page, '?worker=0, a run');
    await context.close();
}

// Hides or shows the page the way the browser does when the player switches away (headless
// Chromium's page stays visible, so the property is overridden for the page's own code).
async function set_hidden(page, hidden) {
    await page.evaluate((h) => {
        if (h) {
            Object.defineProperty(document, 'hidden', { value: true, configurable: true });
            Object.defineProperty(document, 'visibilityState', { value: 'hidden', configurable: true });
        } else {
            delete document.hidden;
            delete document.visibilityState;
        }
        document.dispatchEvent(new Event('visibilitychange'));
        // Once the game has been told.
        return wj_page.settled();
    }, hidden);
}

async function main() {
    const browser = await chromium.launch({
        executablePath: process.env.WJ_CHROMIUM || '/usr/bin/chromium',
        headless: true,
        // As on a phone: no sound before the first tap.
        ignoreDefaultArgs: ['--autoplay-policy=no-user-gesture-required'],
        args: ['--use-gl=angle', '--use-angle=swiftshader', '--enable-unsafe-swiftshader', '--no-sandbox',
               '--autoplay-policy=document-user-activation-required'],
    });
    // A phone held upright, a little wider than 9:16, so the canvas is letterboxed.
    const context = await browser.newContext({ viewport: { width: 400, height: 640 }, hasTouch: true, isMobile: true });
    try {
        // 1. Through the menu into a run, by touch.
        const page = await context.newPage();
        const w = watch(page);
        await page.goto(base + '/index.html?seed=7&trace=console');
        const menu = await w.until((l) => l.event === 'scene' && l.name === 'MainMenu', 'the menu');
        same_as_native(w, menu.index, ['--seed', '7'], 'start-up (cloud counter, first advert) to the menu');
        check(await page.evaluate(() => wj_page.worker) &&
              w.lines.includes('walljump: the game runs in a worker of its own'),
              'the game runs in a worker of its own, and the console says so');
        await drawn_both_ways(page, 'the menu');
        const shape = await page.evaluate(() => {
            const b = document.getElementById('canvas').getBoundingClientRect();
            const s = document.scrollingElement;
            return { x: b.left, w: b.width, h: b.height, scrolls: s.scrollHeight > innerHeight || s.scrollWidth > innerWidth };
        });
        check(Math.abs(shape.w / shape.h - 9 / 16) < 0.01 && shape.h === 640 && Math.abs(2 * shape.x + shape.w - 400) <= 1,
              'the canvas is 9:16, as tall as the screen, centred (' + JSON.stringify(shape) + ')');
        check(!shape.scrolls, 'the page does not scroll');

        const audio_before = (await sound_of(page)).state;
        const into_run = await tap(page, w, 'MainMenu', 'start');
        const audio_after = (await sound_of(page)).state;
        check(audio_before === 'suspended' && audio_after === 'running',
              'sound starts at the first tap (' + audio_before + ', then ' + audio_after + ')');
        const run = await w.until((l) => l.event === 'scene' && l.name === 'walljump', 'the run', into_run);
        const leap = await tap(page, w, 'walljump', 'Player');
        check(w.trace[leap].frame > run.line.frame, 'the character was tapped during the run');

        await page.waitForTimeout(1500);
        const shot = await picture_of(page);
        check(shot.colours >= 12, 'the screenshot shows the game drawn (' + shot.colours + ' colours)');
        await drawn_both_ways(page, 'a run');

        // The run ends by itself; the character bursts where it is, which is the other wall.
        const over = await w.until((l) => l.event === 'state' && l.gameover, 'the end of the run', run.index);
        await page.waitForTimeout(300);
        await drawn_both_ways(page, 'the run\'s end');
        const burst = await w.until((l) => l.event === 'spawn' && l.template === 'player_crumb', 'the burst',
                                    over.index);
        const start_x = scene_entity('walljump', 'Player').at[0];
        check(Math.sign(burst.line.x) === -Math.sign(start_x) && Math.abs(burst.line.x) > 1,
              'the character leaped to the other wall (from x ' + start_x + ' to ' + burst.line.x + ')');
        // The course is cleared after the burst: every course entity destroyed where it had come to.
        await w.until((l) => l.event === 'destroy' && l.name !== 'Player', 'the course cleared', burst.index);
        await page.waitForTimeout(500);
        const spawned = new Map();
        let scrolled = 0;
        for (const l of w.trace.slice(run.index)) {
            if (l.event === 'spawn') {
                spawned.set(l.id, l.y);
            } else if (l.event === 'destroy' && spawned.has(l.id) && l.y < spawned.get(l.id) - 1) {
                scrolled++;
            }
        }
        if (process.env.WJ_WEB_TRACE) {
            fs.writeFileSync(process.env.WJ_WEB_TRACE, w.trace.map((l) => JSON.stringify(l)).join('\n') + '\n');
        }
        check(scrolled > 0, 'the course scrolled down (' + scrolled + ' entities ended lower than they started)');
        heard_as_mixed(await sound_of(page, true), 'a run');
        await page.close();
        await sound_without_a_worklet(context);

        // 1b. The game in the page's own thread, as where a worker cannot draw.
        await in_the_page_thread(browser);

        // 2. A bot's best score outlives the page; the page pauses when hidden or blurred.
        const bot_page = await context.newPage();
        const b = watch(bot_page);
        await bot_page.goto(base + '/index.html?seed=7&bot=1&bot-skill=0.5&scene=walljump&trace=console');
        const playing = await b.until((l) => l.frame >= 120, 'two seconds of play');
        check(playing.line.frame >= 120, 'the bot played');
        const best = await b.until((l) => l.event === 'store' && l.key === 'highscore' && l.value > 0, 'a best score');
        const saved = await b.until((l) => l.event === 'save', 'the save of the best', best.index);
        await b.until_line('walljump: records saved to IndexedDB', b.lines.indexOf(JSON.stringify(saved.line)));
        check(true, 'the save of the best ' + best.line.value + ' reached IndexedDB');
        same_as_native(b, best.index, ['--scene', 'walljump', '--seed', '7', '--bot', '--bot-skill', '0.5'], 'a bot\'s run');
        const log_types = new Set(b.lines.map((l, i) => (l.startsWith('[walljump] ') ? b.types[i] : null)).filter((t) => t));
        check(log_types.size === 1 && log_types.has('info'),
              'the game\'s log lines reach the console as information (' + [...log_types].join(', ') + ')');
        for (const [how, reason] of [['hidden', 'background'], ['blurred', 'focus'], ['left', 'background']]) {
            await pauses_until_a_tap(bot_page, b, how, reason);
        }
        // The bot may have bettered it meanwhile: hidden, the page saves what it has.
        const top = Math.max(...b.trace.filter((l) => l.event === 'store' && l.key === 'highscore').map((l) => l.value));
        const mark = b.lines.length;
        await set_hidden(bot_page, true);
        await b.until_line('walljump: records saved to IndexedDB', mark).catch(() => {});
        await bot_page.goto(base + '/index.html?trace=console');
        b.trace.length = 0;
        const shown = await b.until((l) => l.event === 'text' && l.name === 'Best', 'the menu\'s best');
        check(shown.line.text === 'Best : ' + top, 'after a reload the menu shows the best (' + shown.line.text + ')');
        await bot_page.close();

        // 3. Two tabs of one browser never lower each other's best.
        for (const order of ['the bot\'s tab saves first', 'the other tab saves first']) {
            await two_tabs(browser, order);
        }

        // 4. What today's page stored in its own layout is merged in; two tabs on a first launch
        // count the installation once.
        await old_layout_and_first_launch(browser);

        // 5. An app: its manifest and icons; opens with no network after one visit; a new build
        // takes over at the next launch.
        await installable(browser);
        const server = await own_server();
        try {
            await offline_and_updates(browser, server);
        } finally {
            server.close();
        }

        // 6. The online board: a run played by touch, submitted and shared; its link replays it in
        // a fresh browser; the menu's board shows it.
        await board_and_links(browser);
    } finally {
        await browser.close();
    }
}

// The run's own trace lines (as the README defines them), from the play scene's load to the
// run's end: presses, "coin collected", the run state from the run's second step without the
// advert counter, and run_end without its id.
function run_lines(trace, from) {
    const scene = trace.findIndex((l, i) => i >= from && l.event === 'scene' && l.name === 'walljump');
    const out = [];
    for (const l of trace.slice(scene + 1)) {
        if (l.event === 'press' || (l.event === 'log' && l.text === 'coin collected')) {
            out.push(JSON.stringify(l));
        } else if (l.event === 'state' && l.frame > trace[scene].frame + 1) {
            const { PlaySessionCounterBeforeShowingAds, ...rest } = l;
            out.push(JSON.stringify(rest));
        } else if (l.event === 'run_end') {
            const { id, ...rest } = l;
            out.push(JSON.stringify(rest));
            break;
        }
    }
    return out;
}

// A walljump-server with a Redis of its own, both on loopback, serving the built page; null
// when either program is missing.
async function board_server() {
    const server_binary = process.env.WJ_SERVER_BINARY;
    if (!server_binary || !fs.existsSync(server_binary)) {
        return null;
    }
    const { spawn, spawnSync } = require('child_process');
    if (spawnSync('redis-server', ['--version']).status !== 0) {
        return null;
    }
    const free_port = () => new Promise((resolve) => {
        const probe = require('net').createServer();
        probe.listen(0, '127.0.0.1', () => {
            const port = probe.address().port;
            probe.close(() => resolve(port));
        });
    });
    const redis_port = await free_port();
    const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'wj-web-board-'));
    const redis = spawn('redis-server', ['--port', String(redis_port), '--bind', '127.0.0.1', '--save', '',
                                         '--appendonly', 'no', '--dir', dir], { stdio: 'ignore' });
    for (let i = 0; i < 100; i++) {
        const up = await new Promise((resolve) => {
            const c = require('net').connect(redis_port, '127.0.0.1', () => { c.end(); resolve(true); });
            c.on('error', () => resolve(false));
        });
        if (up) {
            break;
        }
        await new Promise((r) => setTimeout(r, 50));
    }
    const board = spawn(server_binary, ['--listen', '127.0.0.1:0', '--redis', '127.0.0.1:' + redis_port, '--web',
                                        path.join(__dirname, '..', '..', 'build', 'web'), '--workers', '1'],
                        { stdio: ['ignore', 'pipe', 'inherit'] });
    const port = await new Promise((resolve) => {
        let out = '';
        board.stdout.on('data', (d) => {
            out += d;
            const m = out.match(/port (\d+)/);
            if (m) {
                resolve(Number(m[1]));
            }
        });
        board.on('exit', () => resolve(0));
    });
    return {
        url: 'http://127.0.0.1:' + port,
        stop: () => {
            board.kill('SIGKILL');
            redis.kill('SIGTERM');
            fs.rmSync(dir, { recursive: true, force: true });
        },
    };
}

async function board_and_links(browser) {
    const server = await board_server();
    if (!server) {
        console.log('skip the board: no walljump-server (WJ_SERVER_BINARY) or no redis-server');
        return;
    }
    const context = await phone(browser);
    try {
        const page = await context.newPage();
        const w = watch(page);
        await page.goto(server.url + '/index.html?seed=11&trace=console');
        const menu = await w.until((l) => l.event === 'scene' && l.name === 'MainMenu', 'the menu');
        await w.until((l) => l.event === 'spawn' && l.template === 'board_menu', 'the menu\'s board', menu.index);
        check(true, 'with walljump-server behind the page, the menu shows the board');
        const into_run = await tap(page, w, 'MainMenu', 'start');
        const run = await w.until((l) => l.event === 'scene' && l.name === 'walljump', 'the run', into_run);
        // A few leaps, each a second apart, until the run ends by itself.
        for (let leap = 0; leap < 3 && !w.trace.some((l, i) => i > run.index && l.event === 'run_end'); leap++) {
            await tap(page, w, 'walljump', 'Player');
        }
        await w.until((l) => l.event === 'run_end', 'the end of the run', run.index);
        await w.until((l) => l.event === 'spawn' && l.template === 'board_game_over', 'SUBMIT and SHARE', run.index);

        // SUBMIT asks the name once, on the page; the board's answer is one line.
        await tap(page, w, 'walljump', 'submit button');
        await page.waitForSelector('#board-name', { state: 'visible', timeout: wait_bound_ms });
        await page.fill('#name-input', 'Tess');
        await page.click('#board-name button[type=submit]');
        const ranked = await w.until((l) => l.event === 'text' && l.name === 'board answer' &&
                                             l.text.startsWith('ranked'), 'the board\'s answer', run.index);
        check(ranked.line.text === 'ranked #1', 'the submitted run is ranked (' + ranked.line.text + ')');

        // SHARE gives the page's address with the run in it.
        await tap(page, w, 'walljump', 'share button');
        await page.waitForFunction(() => wj_page.shared_link !== null, null, { timeout: wait_bound_ms });
        const link = await page.evaluate(() => wj_page.shared_link);
        check(link.startsWith(server.url + '/index.html#run=') && /#run=[A-Za-z0-9_-]+$/.test(link),
              'SHARE gives a URL-safe link to the page (' + link.length + ' characters)');
        const played = run_lines(w.trace, into_run);

        // Opened in a fresh browser, the link plays the very run back under its player's name.
        const fresh = await phone(browser);
        try {
            const watcher = await fresh.newPage();
            const v = watch(watcher);
            await watcher.goto(link.replace('/index.html#', '/index.html?trace=console#'));
            await v.until((l) => l.event === 'run_end', 'the watched run\'s end');
            const replayed = run_lines(v.trace, 0);
            const differ = played.findIndex((l, i) => l !== replayed[i]);
            check(played.filter((l) => l.includes('"press"')).length >= 2 && played.length === replayed.length &&
                  differ < 0,
                  'the link replays the run with the same run lines (' + played.length + ' lines' +
                  (differ < 0 ? '' : '; line ' + differ + ': ' + played[differ] + ' against ' + replayed[differ]) + ')');
            const banner = await watcher.textContent('#banner-text');
            check(banner.includes('Tess'), 'a banner names the player (' + banner + ')');
            const kept = await watcher.evaluate(() => wj_page.records_values());
            check(kept === '{}', 'watching keeps nothing in the browser\'s records (' + kept + ')');
            check(!v.lines.some((l) => l.includes('SHOW INTERTIAL')), 'watching shows no advert');

            // A link cut short says so in one line, and the game goes on to its menu.
            const bad_page = await fresh.newPage();
            const bad = watch(bad_page);
            await bad_page.goto(link.replace('/index.html#', '/index.html?trace=console#').slice(0, -7));
            await bad.until((l) => l.event === 'scene' && l.name === 'MainMenu', 'the menu after a bad link');
            const said = await bad_page.textContent('#page-note');
            check(said.startsWith('the link: ') && !said.includes('\n'), 'a bad link says why in one line (' + said + ')');
        } finally {
            await fresh.close();
        }

        // Back on the menu, the board shows the run.
        const mark = w.trace.length;
        await page.goto(server.url + '/index.html?trace=console');
        const table = await w.until((l) => l.event === 'text' && l.name === 'board table' && l.text.includes('Tess'),
                                    'the run on the menu\'s board', mark);
        check(table.line.text.includes('1. Tess'), 'the menu\'s board shows the submitted run first');
    } finally {
        await context.close();
        server.stop();
    }
}

// The phone's screen, in a context of its own: a browser profile with empty storage.
function phone(browser) {
    return browser.newContext({ viewport: { width: 400, height: 640 }, hasTouch: true, isMobile: true });
}

async function tap_canvas(page) {
    const r = await page.evaluate(() => {
        const b = document.getElementById('canvas').getBoundingClientRect();
        return { x: b.left + b.width / 2, y: b.top + b.height / 3 };
    });
    await page.touchscreen.tap(r.x, r.y);
}

// The game-over board is never paused (a hidden or blurred page there only saves), so a pause is
// looked for while a run is under way: after the bot's retry when the last run has ended.
async function until_a_run_is_under_way(w, what) {
    const states = w.trace.filter((l) => l.event === 'state');
    if (states.length > 0 && states[states.length - 1].gameover) {
        await w.until((l) => l.event === 'state' && !l.gameover, what + ', a run under way',
                      w.trace.lastIndexOf(states[states.length - 1]));
    }
}

// Hidden or blurred, the run stops under its cover, and nothing moves however long it is left,
// shown again or not, until a tap starts the count.
async function pauses_until_a_tap(page, w, how, reason) {
    await until_a_run_is_under_way(w, how);
    const from = w.trace.length;
    if (how === 'hidden') {
        await set_hidden(page, true);
    } else if (how === 'left') {
        await page.evaluate(() => window.dispatchEvent(new Event('pagehide')));
    } else {
        await page.evaluate(() => window.dispatchEvent(new Event('blur')));
    }
    const paused = await w.until((l) => l.event === 'pause', how + ', the pause', from);
    check(paused.line.reason === reason && paused.line.state === 'paused',
          how + ', the run pauses as the desktop\'s does (' + JSON.stringify(paused.line) + ')');
    // Back: shown again, or the focus again.
    await page.waitForTimeout(500);
    if (how === 'hidden') {
        await set_hidden(page, false);
    } else if (how === 'blurred') {
        await page.evaluate(() => window.dispatchEvent(new Event('focus')));
    }
    await page.waitForTimeout(1500);
    const still = w.trace.slice(paused.index + 1).filter((l) => l.event !== 'save');
    const shot = await picture_of(page);
    check(still.length === 0 && shot.colours >= 4, how + ' and back, it waits under its cover (' + still.length +
          ' trace lines in 1.5 s, ' + shot.colours + ' colours drawn)');
    if (how === 'blurred') {
        await drawn_both_ways(page, 'the pause\'s cover');
    }
    await tap_canvas(page);
    const tapped = Date.now();
    const count = await w.until((l) => l.event === 'resume', 'the count after a tap', paused.index);
    check(count.line.reason === 'tap' && count.line.state === 'counting', 'a tap starts the count (' +
          JSON.stringify(count.line) + ')');
    const running = await w.until((l) => l.event === 'resume' && l.state === 'running', 'play again', count.index);
    const counted = Date.now() - tapped;
    const moved = await w.until((l) => l.frame > paused.line.frame, 'a frame of play', running.index);
    check(counted >= 2500 && moved.index > running.index, 'play goes on after the 3-2-1 count (' + counted + ' ms)');
}

// The menu's best in a new tab of `context`.
async function best_in_new_tab(context) {
    const page = await context.newPage();
    const w = watch(page);
    await page.goto(base + '/index.html?trace=console');
    const shown = await w.until((l) => l.event === 'text' && l.name === 'Best', 'the menu\'s best');
    await page.close();
    return shown.line.text;
}

// Tab A at the menu, tab B plays a bot's run to a best; A plays a run of its own (a low score)
// and both close, in the order given. A new tab then shows B's best.
async function two_tabs(browser, order) {
    const context = await phone(browser);
    try {
        const a_page = await context.newPage();
        const a = watch(a_page);
        await a_page.goto(base + '/index.html?trace=console');
        await a.until((l) => l.event === 'text' && l.name === 'Best', 'tab A\'s menu');

        const b_page = await context.newPage();
        const b = watch(b_page);
        await b_page.goto(base + '/index.html?seed=7&bot=1&bot-skill=0.5&scene=walljump&trace=console');
        const b_best = async () => {
            const best = await b.until((l) => l.event === 'store' && l.key === 'highscore' && l.value > 0, 'B\'s best');
            // Hidden, the bot's tab saves (its run is over: the board is never paused, and an advert
            // may stand over it); whatever it has stored then is its best.
            await set_hidden(b_page, true);
            const bests = b.trace.filter((l) => l.event === 'store' && l.key === 'highscore');
            const top = Math.max(...bests.map((l) => l.value));
            // The save after the last best (the game's thread may hand it over after this one has
            // told it the page is hidden).
            const saved = await b.until((l) => l.event === 'save', 'B\'s save of its best',
                                        b.trace.indexOf(bests[bests.length - 1]));
            await b.until_line('walljump: records saved to IndexedDB', b.lines.indexOf(JSON.stringify(saved.line)));
            return top;
        };
        const a_run = async () => {
            await a_page.bringToFront();
            const from = a.trace.length;
            await tap(a_page, a, 'MainMenu', 'start');
            const over = await a.until((l) => l.event === 'state' && l.gameover, 'A\'s run over', from);
            const mark = a.lines.length;
            await a.until((l) => l.event === 'save', 'A\'s save', over.index);
            await a.until_line('walljump: records saved to IndexedDB', mark);
        };
        let best;
        if (order === 'the bot\'s tab saves first') {
            best = await b_best();
            await b_page.close();
            // A is shown again: it takes in what B saved, and shows it once it runs again.
            await set_hidden(a_page, true);
            const mark = a.trace.length;
            await set_hidden(a_page, false);
            await a_page.waitForTimeout(300);
            await tap_canvas(a_page);
            const taken = await a.until((l) => l.event === 'text' && l.name === 'Best', 'A\'s best taken in', mark);
            check(taken.line.text === 'Best : ' + best, order + ': shown again, tab A takes in B\'s best (' +
                  taken.line.text + ')');
            await a_run();
            await a_page.close();
        } else {
            await a_run();
            best = await b_best();
            await b_page.close();
            await a_page.close();
        }
        const shown = await best_in_new_tab(context);
        check(shown === 'Best : ' + best, order + ', then both closed: a new tab shows the best ' + best + ' (' +
              shown + ')');
    } finally {
        await context.close();
    }
}

// The data folder of a page of an earlier build, as the native program writes it: a bot's best
// in the records file, and the install counter's record in the cloud store's file.
function old_data_folder() {
    const native = process.env.WJ_NATIVE_BINARY;
    if (!native || !fs.existsSync(native)) {
        return null;
    }
    const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'wj-web-old-'));
    try {
        const run = require('child_process').execFileSync(
            native, ['--headless', '--scene', 'walljump', '--seed', '7', '--bot', '--bot-skill', '0.5', '--seconds',
                     '30', '--data-dir', dir, '--quiet', '--trace', '-'], { encoding: 'utf8', maxBuffer: 64 << 20 });
        const bests = run.split('\n').filter((l) => l.includes('"key":"highscore"')).map((l) => JSON.parse(l).value);
        require('child_process').execFileSync(native, ['--create-counter', '10', '--data-dir', dir]);
        return {
            best: Math.max(...bests),
            files: { 'store.sqlite': fs.readFileSync(path.join(dir, 'store.sqlite')).toString('base64'),
                     'cloud.sqlite': fs.readFileSync(path.join(dir, 'cloud.sqlite')).toString('base64') },
        };
    } finally {
        fs.rmSync(dir, { recursive: true, force: true });
    }
}

async function old_layout_and_first_launch(browser) {
    const old = old_data_folder();
    if (!old) {
        console.log('skip the earlier layout: WJ_NATIVE_BINARY names no walljump program to write its files');
        return;
    }
    const context = await phone(browser);
    try {
        // The earlier page's layout: emscripten's IDBFS database "/data", one entry a file.
        const origin = await context.newPage();
        await origin.goto(base + '/manifest.webmanifest');
        await origin.evaluate((files) => new Promise((resolve, reject) => {
            const req = indexedDB.open('/data', 21);
            req.onupgradeneeded = () => {
                req.result.createObjectStore('FILE_DATA').createIndex('timestamp', 'timestamp', { unique: false });
            };
            req.onerror = () => reject(req.error);
            req.onsuccess = () => {
                const tx = req.result.transaction('FILE_DATA', 'readwrite');
                const store = tx.objectStore('FILE_DATA');
                store.put({ timestamp: new Date(), mode: 16877 }, '/data');
                for (const name in files) {
                    const bytes = Uint8Array.from(atob(files[name]), (c) => c.charCodeAt(0));
                    store.put({ timestamp: new Date(), mode: 33188, contents: bytes }, '/data/' + name);
                }
                tx.oncomplete = () => {
                    req.result.close();
                    resolve();
                };
                tx.onerror = () => reject(tx.error);
            };
        }), old.files);

        // Two tabs opened at once on the first launch of this build.
        const tabs = [await context.newPage(), await context.newPage()];
        const ws = tabs.map(watch);
        await Promise.all(tabs.map((t) => t.goto(base + '/index.html?trace=console')));
        const shown = await Promise.all(
            ws.map((w) => w.until((l) => l.event === 'text' && l.name === 'Best', 'the menu\'s best')));
        check(shown.every((x) => x.line.text === 'Best : ' + old.best),
              'the best the earlier page stored is merged in (' + shown.map((x) => x.line.text).join(', ') +
              ', stored ' + old.best + ')');
        const fetched = ws.map((w) => w.trace.some((l) => l.event === 'store' && l.key === 'isParseCalledNew'));
        await tabs[fetched.indexOf(true) >= 0 ? fetched.indexOf(true) : 0].waitForTimeout(1500);
        const total = await origin.evaluate(() => new Promise((resolve) => {
            const req = indexedDB.open('walljump');
            req.onsuccess = () => {
                const tx = req.result.transaction('cloud', 'readonly');
                const keys = tx.objectStore('cloud').getAllKeys();
                const values = tx.objectStore('cloud').getAll();
                tx.oncomplete = () => {
                    const i = keys.result.findIndex((k) => k.endsWith('\u0000TotalCalls'));
                    resolve(i < 0 ? null : values.result[i]);
                };
            };
        }));
        check(fetched.filter((x) => x).length === 1 && total === 1,
              'two tabs on a first launch count the installation once, on the earlier page\'s counter (' +
              'counted in ' + fetched.filter((x) => x).length + ' tab(s), TotalCalls ' + total + ')');
    } finally {
        await context.close();
    }
}

// The manifest an installed app needs, and its icons at their sizes.
async function installable(browser) {
    const context = await phone(browser);
    try {
        const page = await context.newPage();
        await page.goto(base + '/index.html');
        const found = await page.evaluate(async () => {
            const link = document.querySelector('link[rel="manifest"]');
            const m = await (await fetch(link.href)).json();
            const icons = [];
            for (const icon of m.icons) {
                const img = new Image();
                img.src = new URL(icon.src, link.href).href;
                await img.decode();
                icons.push({ sizes: icon.sizes, purpose: icon.purpose, got: img.naturalWidth + 'x' + img.naturalHeight });
            }
            return { m, icons };
        });
        const m = found.m;
        check(m.name === 'walljump' && m.short_name && m.display === 'standalone' && m.orientation === 'portrait' &&
              /^#[0-9a-f]{6}$/.test(m.background_color) && /^#[0-9a-f]{6}$/.test(m.theme_color) && m.start_url,
              'the manifest loads, standalone and portrait (' + JSON.stringify(m).slice(0, 200) + ')');
        const sizes = found.icons.map((i) => i.sizes + ' ' + i.purpose + ' ' + i.got);
        check(found.icons.every((i) => i.sizes === i.got) && sizes.some((x) => x.startsWith('192x192')) &&
              sizes.some((x) => x.startsWith('512x512 any')) && sizes.some((x) => x.startsWith('512x512 maskable')),
              'the icons load at 192 and 512 pixels, one maskable (' + sizes.join(', ') + ')');
    } finally {
        await context.close();
    }
}

// A static server of the test's own over a folder it can swap (a newly served build) or stop
// (no network).
function own_server() {
    return new Promise((resolve) => {
        const types = { '.html': 'text/html', '.js': 'text/javascript', '.wasm': 'application/wasm',
                        '.webmanifest': 'application/manifest+json', '.png': 'image/png' };
        const srv = { root: path.join(__dirname, '..', '..', 'build', 'web'), sockets: new Set() };
        srv.http = http.createServer((req, res) => {
            const name = decodeURIComponent(new URL(req.url, 'http://x').pathname).replace(/^\/+/, '') || 'index.html';
            const file = path.join(srv.root, path.normalize(name).replace(/^(\.\.[\/\\])+/, ''));
            fs.readFile(file, (err, data) => {
                if (err) {
                    res.writeHead(404);
                    res.end();
                    return;
                }
                res.writeHead(200, { 'Content-Type': types[path.extname(file)] || 'application/octet-stream',
                                     'Cache-Control': 'no-cache' });
                res.end(data);
            });
        });
        srv.http.on('connection', (c) => {
            srv.sockets.add(c);
            c.on('close', () => srv.sockets.delete(c));
        });
        srv.http.listen(0, '127.0.0.1', () => {
            srv.url = 'http://127.0.0.1:' + srv.http.address().port;
            resolve(srv);
        });
        srv.stop = () => new Promise((done) => {
            srv.http.close(done);
            for (const c of srv.sockets) {
                c.destroy();
            }
        });
        srv.close = () => srv.http.listening && srv.stop();
    });
}

// The version keys of the build files a page has loaded.
async function loaded_versions(page) {
    return page.evaluate(async () => {
        const keys = new Set();
        for (const e of (await wj_page.resources()).concat([{ name: location.href }])) {
            const u = new URL(e.name);
            if (/(walljump\.(js|wasm|data)|game_worker\.js|page_module\.js)$/.test(u.pathname)) {
                keys.add(u.searchParams.get('v'));
            }
        }
        return { keys: [...keys], page: document.documentElement.innerHTML.match(/var version = '([0-9a-f]+)'/)[1] };
    });
}

// A copy of the build as a newer one would be served: the same files under another version key.
function newer_build(from) {
    const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'wj-web-newer-'));
    const old_key = fs.readFileSync(path.join(from, 'index.html'), 'utf8').match(/var version = '([0-9a-f]+)'/)[1];
    const new_key = old_key.split('').reverse().join('');
    for (const f of fs.readdirSync(from)) {
        let data = fs.readFileSync(path.join(from, f));
        if (f === 'index.html' || f === 'sw.js') {
            data = data.toString('utf8').split(old_key).join(new_key);
        }
        fs.writeFileSync(path.join(dir, f), data);
    }
    return { dir, old_key, new_key };
}

async function offline_and_updates(browser, server) {
    const context = await phone(browser);
    const newer = newer_build(server.root);
    try {
        // One visit, until the service worker keeps the build.
        const first = await context.newPage();
        const f = watch(first);
        await first.goto(server.url + '/index.html?trace=console');
        await f.until((l) => l.event === 'scene' && l.name === 'MainMenu', 'the menu of the first visit');
        const kept = await first.evaluate(async () => {
            await navigator.serviceWorker.ready;
            const names = await caches.keys();
            return names.filter((n) => n.startsWith('walljump-'));
        });
        check(kept.some((n) => n === 'walljump-' + newer.old_key),
              'after one visit the service worker keeps the build (' + kept.join(', ') + ')');

        // A newly served build: the open page keeps its own files; the next launch is the new
        // build's alone.
        server.root = newer.dir;
        const next = await context.newPage();
        const n = watch(next);
        await next.goto(server.url + '/index.html?trace=console');
        await n.until((l) => l.event === 'scene' && l.name === 'MainMenu', 'the menu of the new build');
        const old_v = await loaded_versions(first);
        const new_v = await loaded_versions(next);
        check(old_v.page === newer.old_key && old_v.keys.join() === newer.old_key,
              'the page open before keeps its own build\'s files (' + JSON.stringify(old_v) + ')');
        check(new_v.page === newer.new_key && new_v.keys.join() === newer.new_key,
              'the next launch is the new build, none of the old one\'s files (' + JSON.stringify(new_v) + ')');
        await first.close();
        // Kept by then: the new build's page, and its files under its key.
        await next.waitForFunction(async (key) => {
            const page = await (await caches.open('walljump-page')).match('index.html');
            const files = await (await caches.open('walljump-' + key)).keys();
            return page && (await page.text()).includes("'" + key + "'") && files.length >= 3;
        }, newer.new_key, { timeout: wait_bound_ms, polling: 200 });
        await next.close();

        // No network at all: the page opens from what the service worker keeps, reaches the
        // menu and starts a run.
        await server.stop();
        const away = await context.newPage();
        const o = watch(away);
        await away.goto(server.url + '/index.html?trace=console');
        await o.until((l) => l.event === 'scene' && l.name === 'MainMenu', 'the menu with no network');
        const into_run = await tap(away, o, 'MainMenu', 'start');
        const run = await o.until((l) => l.event === 'scene' && l.name === 'walljump', 'a run with no network',
                                  into_run);
        check(run.line.name === 'walljump', 'with no network the page opens, reaches the menu and starts a run');
        const offline_sound = (await sound_of(away)).state;
        const older = o.lines.filter((l) => l.startsWith('walljump: sound through the older audio output'));
        check(offline_sound === 'running' && older.length === 0,
              'with no network the sound plays through the audio worklet the service worker kept (' + offline_sound +
                  (older.length ? ', ' + older[0] : '') + ')');
        await away.close();
    } finally {
        await context.close();
        fs.rmSync(newer.dir, { recursive: true, force: true });
    }
}

main().then(
    () => {
        console.log(failures === 0 ? 'page test passed' : failures + ' checks failed');
        process.exit(failures === 0 ? 0 : 1);
    },
    (e) => {
        console.log('FAIL ' + (e && e.stack ? e.stack : e));
        process.exit(1);
    });
