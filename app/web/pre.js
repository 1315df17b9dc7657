// Part of walljump.js, run before the game starts: the data directory lives in IndexedDB, is
// read back before main(), and is copied to IndexedDB after every save; sound waits for the
// first tap and stops while the page is hidden.

Module.preRun = [].concat(Module.preRun || []);
Module.preRun.push(function () {
    FS.mkdir('/data');
    FS.mount(IDBFS, {}, '/data');
    addRunDependency('walljump-storage');
    FS.syncfs(true, function (err) {
        if (err) {
            // The game starts with empty records rather than not at all; nothing stored is touched.
            console.error('walljump: the stored records could not be read from IndexedDB: ' + err);
        }
        removeRunDependency('walljump-storage');
    });
});

(function () {
    var syncing = false;
    var again = false;
    var asked = false;
    // Asked for several times in one turn (a save, then the page hidden), it copies once: the
    // copy starts when the turn's code has run.
    Module.wj_sync_storage = function () {
        if (asked) {
            return;
        }
        asked = true;
        Promise.resolve().then(function () {
            asked = false;
            copy_to_storage();
        });
    };
    // One copy at a time; requests that arrive meanwhile are folded into one more.
    function copy_to_storage() {
        if (syncing) {
            again = true;
            return;
        }
        syncing = true;
        FS.syncfs(false, function (err) {
            syncing = false;
            if (err) {
                console.error('walljump: the stored records could not be written to IndexedDB: ' + err);
            } else {
                console.info('walljump: records saved to IndexedDB');
            }
            if (again) {
                again = false;
                copy_to_storage();
            }
        });
    }

    function audio() {
        return Module.SDL2 && Module.SDL2.audioContext;
    }
    function first_tap() {
        var a = audio();
        if (a && a.state !== 'running') {
            a.resume();
        }
    }
    ['touchstart', 'mousedown', 'keydown'].forEach(function (type) {
        document.addEventListener(type, first_tap, true);
    });

    function away() {
        // The browser stops animation frames for a hidden page, so the game stands still; what
        // it has not saved yet is saved now.
        if (Module._wj_page_hidden) {
            Module._wj_page_hidden();
        }
        // The embedded cloud store's file too, which has no save of its own to follow.
        Module.wj_sync_storage();
        var a = audio();
        if (a && a.state === 'running') {
            a.suspend();
        }
    }
    document.addEventListener('visibilitychange', function () {
        if (document.hidden) {
            away();
        } else {
            first_tap();
        }
    });
    window.addEventListener('pagehide', away);
})();
