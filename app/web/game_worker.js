// The game's own thread on the page: a dedicated worker that runs walljump.js and draws with
// WebGL to the page's canvas, handed over as an OffscreenCanvas, on the worker's own animation
// frames. The page's thread keeps only the page: it forwards the input and the page's comings and
// goings here, and carries out what the game asks of it (index.html).
//
// SDL's page backend and emscripten's event code look for the canvas, the document and the
// window, and read the page's layout from them. The worker has none of them, so it gets small
// ones of its own: the canvas is the OffscreenCanvas with the page's last layout of its element,
// and the document and the window are targets to which the forwarded events are dispatched, in
// the order the page's own would reach their listeners.
'use strict';

importScripts('page_module.js' + self.location.search);
var page = wj_channel(self);

// The game's code, fetched and compiled from the worker's first moment, beside walljump.js and
// the stored records being read; the runtime instantiates it when it asks for it.
var early_code = fetch('walljump.wasm' + self.location.search, { credentials: 'same-origin' }).then(function (r) {
    if (!r.ok) {
        throw new Error('walljump.wasm: HTTP ' + r.status);
    }
    var whole = function () { return r.arrayBuffer().then(WebAssembly.compile); };
    // Compiled as it arrives when it is served as application/wasm.
    return WebAssembly.compileStreaming ? WebAssembly.compileStreaming(r.clone()).catch(whole) : whole();
});

// Listeners of our own, on `on` (the OffscreenCanvas keeps its native ones for the events the
// page never forwards, such as a lost WebGL context).
var forwarded = {
    touchstart: 1, touchend: 1, touchmove: 1, touchcancel: 1, mousedown: 1, mouseup: 1, mousemove: 1,
    mouseenter: 1, mouseleave: 1, wheel: 1, keydown: 1, keyup: 1, keypress: 1, focus: 1, blur: 1,
    resize: 1, visibilitychange: 1, pagehide: 1, freeze: 1, beforeunload: 1
};
function make_target(on, name) {
    var listeners = [];
    var native_add = on.addEventListener;
    var native_remove = on.removeEventListener;
    var captures = function (options) {
        return options === true || !!(options && options.capture);
    };
    on.nodeName = name;
    on.addEventListener = function (type, fn, options) {
        if (!forwarded[type]) {
            return native_add && native_add.call(on, type, fn, options);
        }
        var capture = captures(options);
        if (!listeners.some(function (l) { return l.type === type && l.fn === fn && l.capture === capture; })) {
            listeners.push({ type: type, fn: fn, capture: capture });
        }
    };
    on.removeEventListener = function (type, fn, options) {
        if (!forwarded[type]) {
            return native_remove && native_remove.call(on, type, fn, options);
        }
        var capture = captures(options);
        listeners = listeners.filter(function (l) { return !(l.type === type && l.fn === fn && l.capture === capture); });
    };
    on.wj_fire = function (e, capture) {
        listeners.filter(function (l) { return l.type === e.type && l.capture === capture; }).forEach(function (l) {
            if (!e.wj_stopped) {
                l.fn.call(on, e);
            }
        });
    };
    return on;
}

var rect = { left: 0, top: 0, right: 0, bottom: 0, x: 0, y: 0, width: 0, height: 0 };
var body = { style: {}, clientWidth: 0, clientHeight: 0 };
var fake_window = make_target({
    location: self.location, URL: self.URL, encodeURIComponent: self.encodeURIComponent, scrollX: 0, scrollY: 0,
    pageXOffset: 0, pageYOffset: 0
}, '#window');
var fake_document = make_target({
    hidden: false, visibilityState: 'visible', title: '', body: body, documentElement: { style: {} },
    fullscreenElement: null, pointerLockElement: null
}, '#document');

// The page's layout: the canvas element's box, the window's and the screen's sizes, the pixel
// ratio, as emscripten reads them (some through the global names a window has).
function lay_out(l) {
    rect.left = rect.x = l.rect.left;
    rect.top = rect.y = l.rect.top;
    rect.width = l.rect.width;
    rect.height = l.rect.height;
    rect.right = rect.left + rect.width;
    rect.bottom = rect.top + rect.height;
    body.clientWidth = l.inner[0];
    body.clientHeight = l.inner[1];
    self.innerWidth = fake_window.innerWidth = l.inner[0];
    self.innerHeight = fake_window.innerHeight = l.inner[1];
    self.outerWidth = fake_window.outerWidth = l.outer[0];
    self.outerHeight = fake_window.outerHeight = l.outer[1];
    self.devicePixelRatio = fake_window.devicePixelRatio = l.ratio;
    self.screen = { width: l.screen[0], height: l.screen[1] };
}
self.pageXOffset = self.pageYOffset = self.scrollX = self.scrollY = 0;

// What the game needs and a worker may lack: the page then runs the game in its own thread.
function lacks() {
    if (typeof requestAnimationFrame !== 'function') {
        return 'the browser gives its workers no animation frames';
    }
    if (typeof WebGLRenderingContext === 'undefined') {
        return 'the browser gives its workers no WebGL';
    }
    return null;
}

function start(m) {
    var why = lacks();
    if (why) {
        page.post({ kind: 'cannot', why: why });
        return;
    }
    page.post({ kind: 'running' });
    var canvas = make_target(m.canvas, 'CANVAS');
    canvas.style = {};
    canvas.id = 'canvas';
    canvas.getBoundingClientRect = function () { return rect; };
    var targets = { canvas: canvas, document: fake_document, window: fake_window };
    fake_document.querySelector = fake_document.getElementById = function (what) {
        return what === '#canvas' || what === 'canvas' ? canvas : null;
    };
    lay_out(m.layout);
    fake_document.hidden = m.hidden;
    fake_document.visibilityState = m.hidden ? 'hidden' : 'visible';
    self.window = fake_window;
    self.document = fake_document;

    // An event of the page: through the window and the document to its target, capturing listeners
    // first, then back out.
    page.on('event', function (ev) {
        var e = ev.e;
        e.type = ev.type;
        e.timeStamp = e.time - performance.timeOrigin;
        e.preventDefault = function () {};
        e.stopPropagation = function () { e.wj_stopped = true; };
        if (ev.layout) {
            lay_out(ev.layout);
        }
        if (ev.type === 'visibilitychange') {
            fake_document.hidden = e.hidden;
            fake_document.visibilityState = e.hidden ? 'hidden' : 'visible';
        }
        var path = [fake_window, fake_document, canvas].slice(0, { window: 1, document: 2, canvas: 3 }[ev.at]);
        var target = targets[ev.at];
        e.target = e.currentTarget = target;
        (e.touches || []).concat(e.changedTouches || [], e.targetTouches || []).forEach(function (t) {
            t.target = target;
        });
        path.forEach(function (t) { t.wj_fire(e, true); });
        target.wj_fire(e, false);
        path.slice(0, -1).reverse().forEach(function (t) { t.wj_fire(e, false); });
    });

    var module = wj_make_module({
        first_frame: function (at) { page.post({ kind: 'first_frame', at: at }); },
        show_fault: function (text) { page.post({ kind: 'fault', text: text }); },
        show_note: function (text) { page.post({ kind: 'note', text: text }); },
        ask_name: function () { page.post({ kind: 'ask_name' }); },
        give_link: function (link) { page.post({ kind: 'give_link', link: link }); },
        watching: function (name, link) { page.post({ kind: 'watching', name: name, link: link }); }
    }, m);
    module.canvas = canvas;
    module.instantiateWasm = function (imports, receive) {
        early_code.then(function (code) {
            return WebAssembly.instantiate(code, imports).then(function (instance) { receive(instance, code); });
        }).catch(function (e) {
            module.wj_show_fault('the game\'s code could not be loaded: ' + e.message);
        });
        return {};
    };
    module.onRuntimeInitialized = function () {
        page.post({ kind: 'runtime_ready', at: performance.timeOrigin + performance.now() });
    };
    // The sound's output lives with the page's AudioContext: its port is asked of the page.
    module.wj_sound_port = function (rate, frames) {
        return page.ask('sound_port', { rate: rate, frames: frames });
    };
    // The page's test asks for the drawing check here and is told its answer.
    var drawing_check = null;
    Object.defineProperty(module, 'wj_drawing_check', {
        enumerable: true,
        get: function () { return drawing_check; },
        set: function (v) {
            drawing_check = v;
            if (v && typeof v === 'object') {
                page.post({ kind: 'drawing_checked', result: v });
            }
        }
    });
    page.on('drawing_check', function () { module.wj_drawing_check = 'asked'; });
    page.on('records_values', function () { return module.wj_records_values(); });
    page.on('settled', function () { return true; });
    // The files the worker loaded, each with when it arrived on the clock's time origin.
    page.on('resources', function () {
        return performance.getEntriesByType('resource').map(function (r) {
            return { name: r.name, at: performance.timeOrigin + r.responseEnd };
        });
    });
    page.on('name_given', function (n) { module.wj_page_name(n.name); });
    self.Module = module;
    importScripts('walljump.js' + self.location.search);
}

page.on('start', start);
