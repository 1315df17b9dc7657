// The game's hooks into its page, made the same way wherever the game runs: in the page's own
// thread (index.html calls it with the page's elements at hand) or in the game's worker
// (game_worker.js calls it with hooks that post to the page). `page` carries out what the game
// asks of the page:
//   first_frame(at)        the first picture is drawn, `at` the clock's time origin plus now
//   show_fault(text)       the game cannot go on
//   show_note(text)        a line about a link that could not be played
//   ask_name()             the board's name entry
//   give_link(link)        a shared run's link
//   watching(name, link)   the banner over a run being watched
// `settings`: the flags, the build's version key, the page's base address and a watched run's
// text (or null). The name the player gives comes back through `module.wj_page_name(name)`.
function wj_make_module(page, settings) {
    'use strict';
    // The game's log lines are information; what else reaches standard error is a fault.
    function is_log_line(text) {
        return text.lastIndexOf('[walljump] ', 0) === 0 && text.indexOf('[walljump] fault in ') !== 0 &&
               text.indexOf('[walljump] scene load failed') !== 0;
    }

    var module = {
        arguments: settings.args,
        locateFile: function (name) { return name + '?v=' + settings.version; },
        print: function (text) { console.log(text); },
        printErr: function (text) {
            if (is_log_line(text)) {
                console.info(text);
            } else {
                console.error(text);
            }
        },
        wj_first_frame: function () {
            page.first_frame(performance.timeOrigin + performance.now());
        },
        wj_show_fault: function (text) { page.show_fault(text); },
        wj_show_note: function (text) { page.show_note(text); },
        preRun: [function () {
            if (settings.watched_text !== null) {
                FS.writeFile('/watch.txt', settings.watched_text);
            }
        }]
    };

    // The board's requests, answered into a list the game takes in between frames.
    var answers = [];
    module.wj_board_fetch = function (number, method, target, body) {
        var init = { method: method, cache: 'no-store' };
        if (body) {
            init.body = body;
            init.headers = { 'Content-Type': 'application/json' };
        }
        fetch(settings.base + target, init).then(function (r) {
            return r.text().then(function (t) { answers.push([number, r.status, t]); });
        }).catch(function () { answers.push([number, 0, '']); });
    };
    module.wj_board_answers = function () {
        if (answers.length === 0) {
            return null;
        }
        var out = JSON.stringify(answers);
        answers = [];
        return out;
    };

    // The name, asked once in an input of the page; the game reads it between frames.
    var name_given = null;
    module.wj_board_ask_name = function () { page.ask_name(); };
    module.wj_page_name = function (name) { name_given = name; };
    module.wj_board_name_given = function () {
        var n = name_given;
        name_given = null;
        return n;
    };
    module.wj_board_give_link = function (link) { page.give_link(link); };
    module.wj_watching = function (name, link) { page.watching(name, link); };
    return module;
}

// Messages between the page and the game's worker: `post` one, `ask` one and get a Promise of the
// answer, and `on(kind, handler)` to answer one (the handler's value, or the value its Promise
// gives; a MessagePort answered is transferred).
function wj_channel(target) {
    'use strict';
    var waiting = {};
    var next = 1;
    var handlers = {};
    target.addEventListener('message', function (e) {
        var m = e.data;
        if (m.kind === 'answer') {
            var done = waiting[m.id];
            delete waiting[m.id];
            if (done) {
                done(m.value);
            }
            return;
        }
        var handler = handlers[m.kind];
        if (!handler) {
            return;
        }
        var out = handler(m);
        if (m.id !== undefined) {
            Promise.resolve(out).then(function (value) {
                var port = typeof MessagePort !== 'undefined' && value instanceof MessagePort;
                target.postMessage({ kind: 'answer', id: m.id, value: value }, port ? [value] : []);
            });
        }
    });
    return {
        on: function (kind, handler) { handlers[kind] = handler; },
        post: function (m, transfer) { target.postMessage(m, transfer || []); },
        ask: function (kind, m) {
            return new Promise(function (resolve) {
                m = m || {};
                m.kind = kind;
                m.id = next++;
                waiting[m.id] = resolve;
                target.postMessage(m);
            });
        }
    };
}
