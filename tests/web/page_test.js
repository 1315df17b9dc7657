// The browser build played in headless Chromium with touch: through the menu into a run, a tap
// on the character, the course scrolling, the picture on the canvas, and a bot's best score
// surviving a reload. Run by tools/web-test, which builds and serves the page.
//
//   node page_test.js URL [--measure]
'use strict';

const { chromium } = require('playwright-core');
const fs = require('fs');
const path = require('path');

const base = process.argv[2];
const measure = process.argv.includes('--measure');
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

// A page and its trace: every console line that is a JSON object is a trace line.
function watch(page) {
    const w = { trace: [], lines: [], waiters: [] };
    page.on('console', (m) => {
        const text = m.text();
        w.lines.push(text);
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

function scene_entity(scene, name) {
    const data = JSON.parse(fs.readFileSync(path.join(assets, 'scenes', scene + '.json'), 'utf8'));
    const camera = data.entities.find((e) => (e.components || []).some((c) => c.type === 'camera' && c.main));
    const cam = camera.components.find((c) => c.type === 'camera');
    const entity = data.entities.find((e) => e.name === name);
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
        const shape = await page.evaluate(() => {
            const b = document.getElementById('canvas').getBoundingClientRect();
            const s = document.scrollingElement;
            return { x: b.left, w: b.width, h: b.height, scrolls: s.scrollHeight > innerHeight || s.scrollWidth > innerWidth };
        });
        check(Math.abs(shape.w / shape.h - 9 / 16) < 0.01 && shape.h === 640 && Math.abs(2 * shape.x + shape.w - 400) <= 1,
              'the canvas is 9:16, as tall as the screen, centred (' + JSON.stringify(shape) + ')');
        check(!shape.scrolls, 'the page does not scroll');

        const audio = () => page.evaluate(() => (Module.SDL2 && Module.SDL2.audioContext ? Module.SDL2.audioContext.state : 'none'));
        const audio_before = await audio();
        const into_run = await tap(page, w, 'MainMenu', 'start');
        const audio_after = await audio();
        check(audio_before === 'suspended' && audio_after === 'running',
              'sound starts at the first tap (' + audio_before + ', then ' + audio_after + ')');
        const run = await w.until((l) => l.event === 'scene' && l.name === 'walljump', 'the run', into_run);
        const leap = await tap(page, w, 'walljump', 'Player');
        check(w.trace[leap].frame > run.line.frame, 'the character was tapped during the run');

        await page.waitForTimeout(1500);
        const shot = await picture_of(page);
        check(shot.colours >= 12, 'the screenshot shows the game drawn (' + shot.colours + ' colours)');

        // The run ends by itself; the character bursts where it is, which is the other wall.
        const over = await w.until((l) => l.event === 'state' && l.gameover, 'the end of the run', run.index);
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
        await page.close();

        // 2. A bot's best score outlives the page.
        const bot_page = await context.newPage();
        const b = watch(bot_page);
        await bot_page.goto(base + '/index.html?seed=7&bot=1&bot-skill=0.5&scene=walljump&trace=console');
        // Hidden, the game stands still; shown again, it goes on from where it was.
        const playing = await b.until((l) => l.frame >= 120, 'two seconds of play');
        await set_hidden(bot_page, true);
        await bot_page.waitForTimeout(300);
        const lines_hidden = b.trace.length;
        const time_hidden = b.trace[lines_hidden - 1].time;
        await bot_page.waitForTimeout(2000);
        check(b.trace.length === lines_hidden, 'hidden, the game stands still (' +
              (b.trace.length - lines_hidden) + ' trace lines in 2 s)');
        await set_hidden(bot_page, false);
        const back = await b.until((l) => l.time > time_hidden, 'play after the page is shown', lines_hidden);
        check(back.line.time - time_hidden < 1.0, 'shown again, the game goes on without catching up (' +
              time_hidden + ' s to ' + back.line.time + ' s of game time)');
        check(playing.line.frame >= 120, 'the bot played');
        const best = await b.until((l) => l.event === 'store' && l.key === 'highscore' && l.value > 0, 'a best score');
        const saved = await b.until((l) => l.event === 'save', 'the save of the best', best.index);
        const console_at_save = b.lines.indexOf(JSON.stringify(saved.line));
        await b.until_line('walljump: records saved to IndexedDB', console_at_save);
        check(true, 'the save of the best ' + best.line.value + ' reached IndexedDB');
        same_as_native(b, best.index, ['--scene', 'walljump', '--seed', '7', '--bot', '--bot-skill', '0.5'], 'a bot\'s run');
        if (measure) {
            const cdp = await context.newCDPSession(bot_page);
            await cdp.send('Performance.enable');
            const busy = async () => {
                const m = (await cdp.send('Performance.getMetrics')).metrics;
                return m.find((x) => x.name === 'TaskDuration').value;
            };
            const busy_before = await busy();
            const frames = await bot_page.evaluate(
                () =>
                    new Promise((resolve) => {
                        const t = [];
                        const tick = (now) => {
                            t.push(now);
                            if (t.length < 301) {
                                requestAnimationFrame(tick);
                            } else {
                                resolve(t);
                            }
                        };
                        requestAnimationFrame(tick);
                    }));
            const gaps = frames.slice(1).map((t, i) => t - frames[i]).sort((x, y) => x - y);
            console.log('measure: frame interval while the bot plays: mean ' +
                        (gaps.reduce((a, x) => a + x, 0) / gaps.length).toFixed(2) + ' ms, median ' +
                        gaps[gaps.length >> 1].toFixed(2) + ' ms, 95th percentile ' +
                        gaps[Math.floor(gaps.length * 0.95)].toFixed(2) + ' ms');
            console.log('measure: main thread busy ' + (((await busy()) - busy_before) * 1000 / gaps.length).toFixed(2) +
                        ' ms a frame (' + gaps.length + ' frames)');
        }
        await bot_page.goto(base + '/index.html?trace=console');
        b.trace.length = 0;
        const shown = await b.until((l) => l.event === 'text' && l.name === 'Best', 'the menu\'s best');
        check(shown.line.text === 'Best : ' + best.line.value,
              'after a reload the menu shows the best (' + shown.line.text + ')');
        await bot_page.close();

        if (measure) {
            const cold = await context.browser().newContext({ viewport: { width: 360, height: 640 }, hasTouch: true });
            const times = [];
            for (let i = 0; i < 5; i++) {
                const p = await cold.newPage();
                await p.goto(base + '/index.html');
                await p.waitForFunction(() => window.Module && Module.first_frame_ms !== null, null,
                                        { timeout: wait_bound_ms });
                times.push(await p.evaluate(() => Module.first_frame_ms));
                await p.close();
            }
            times.sort((x, y) => x - y);
            console.log('measure: opening to first drawn frame: ' + times.map((t) => t.toFixed(0)).join(', ') +
                        ' ms (median ' + times[2].toFixed(0) + ')');
            await cold.close();
        }
    } finally {
        await browser.close();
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
