// Part of walljump.js, run before the game starts: the stored records and the embedded cloud
// store live in IndexedDB one entry a key, read before main() and merged into on every save, so
// two tabs never lower each other's records; the page pauses the game when it is hidden, blurred
// or frozen; sound waits for the first tap.

(function () {
    // The database of this build's page: "records" holds one entry a key of the key-value store,
    // {value, time}; "cloud" one entry a field of the embedded cloud store, keyed by class, record
    // and field. Every save is one readwrite transaction that reads what is stored and merges
    // into it, and IndexedDB runs the transactions of all tabs on a store one after another, so
    // the merge sees every other tab's save before it.
    var db_name = 'walljump';
    var db_version = 1;
    // What the page of earlier builds kept: the data folder as files in emscripten's IDBFS layout.
    var old_db_name = '/data';
    var old_files = 'FILE_DATA';

    var db = null;
    var records = {}; // key -> {value, time}: what this tab knows is stored
    var cloud = {}; // "class\u0000record\u0000field" -> value
    var pending = {}; // changes handed over and not yet merged: key -> value
    var pending_higher = {}; // the keys among them that keep the larger value
    var writing = false;
    var write_soon = false;
    var failures = 0;
    var fresh = false; // records read or merged since the game last took them in
    var cloud_queue = [];

    function warn(what, err) {
        console.error('walljump: ' + what + ': ' + (err && err.message ? err.message : err));
    }

    function open_db(done) {
        var req;
        try {
            req = indexedDB.open(db_name, db_version);
        } catch (e) {
            done(e);
            return;
        }
        req.onupgradeneeded = function () {
            var d = req.result;
            if (!d.objectStoreNames.contains('records')) {
                d.createObjectStore('records');
            }
            if (!d.objectStoreNames.contains('cloud')) {
                d.createObjectStore('cloud');
            }
        };
        req.onsuccess = function () {
            db = req.result;
            // A newer build's page wants the database: this one steps aside (its later saves
            // fail and are kept in memory; its next launch is the newer build).
            db.onversionchange = function () {
                db.close();
                db = null;
            };
            done(null);
        };
        req.onerror = function () {
            done(req.error);
        };
        req.onblocked = function () {
            done(new Error('the database is held by an older page'));
        };
    }

    // Every entry of an object store, into `into` (key -> value), in transaction `tx`.
    function read_all(tx, name, into) {
        var store = tx.objectStore(name);
        var keys = store.getAllKeys();
        var values = store.getAll();
        values.onsuccess = function () {
            for (var k in into) {
                delete into[k];
            }
            for (var i = 0; i < keys.result.length; i++) {
                into[keys.result[i]] = values.result[i];
            }
        };
    }

    // The records file an earlier build's page keeps, if that layout exists: its bytes and when
    // it was written. Never creates the old database.
    function read_old_layout(done) {
        var req;
        try {
            req = indexedDB.open(old_db_name);
        } catch (e) {
            done(null);
            return;
        }
        var absent = false;
        req.onupgradeneeded = function () {
            absent = true;
            req.transaction.abort();
        };
        req.onerror = function (e) {
            e.preventDefault();
            done(null);
        };
        req.onsuccess = function () {
            var d = req.result;
            if (absent || !d.objectStoreNames.contains(old_files)) {
                d.close();
                done(null);
                return;
            }
            var out = {};
            var tx = d.transaction(old_files, 'readonly');
            var store = tx.objectStore(old_files);
            ['store.sqlite', 'cloud.sqlite'].forEach(function (name) {
                var get = store.get(old_db_name + '/' + name);
                get.onsuccess = function () {
                    var e = get.result;
                    if (e && e.contents) {
                        out[name] = { contents: e.contents, time: e.timestamp ? new Date(e.timestamp).getTime() : 0 };
                    }
                };
            });
            tx.oncomplete = function () {
                d.close();
                done(out);
            };
            tx.onerror = tx.onabort = function () {
                d.close();
                done(null);
            };
        };
    }

    // The start: the records and the cloud store read, and an earlier build's files found. The
    // reading begins as this script runs, beside the fetching and compiling of the wasm and the
    // data file (the runtime's own start waits for those first); main() waits for it to end.
    var stored = { done: false, old: null, then: null };
    function read_stored() {
        var left = 2;
        var one_done = function () {
            if (--left === 0) {
                wait_for_install_count(function () {
                    stored.done = true;
                    if (stored.then) {
                        stored.then();
                    }
                });
            }
        };
        open_db(function (err) {
            if (err) {
                // The game starts with empty records rather than not at all; nothing stored is
                // touched, and saves keep trying.
                warn('the stored records could not be read from IndexedDB', err);
                one_done();
                return;
            }
            var tx = db.transaction(['records', 'cloud'], 'readonly');
            read_all(tx, 'records', records);
            read_all(tx, 'cloud', cloud);
            tx.oncomplete = one_done;
            tx.onerror = tx.onabort = function () {
                warn('the stored records could not be read from IndexedDB', tx.error);
                one_done();
            };
        });
        read_old_layout(function (old) {
            stored.old = old;
            one_done();
        });
    }
    read_stored();

    // An earlier build's files are laid out in /legacy for the game to merge in; then main() may
    // run.
    Module.preRun = [].concat(Module.preRun || []);
    Module.preRun.push(function () {
        FS.mkdir('/data');
        FS.mkdir('/legacy');
        addRunDependency('walljump-storage');
        var lay_out = function () {
            for (var name in stored.old || {}) {
                FS.writeFile('/legacy/' + name, stored.old[name].contents);
                Module.wj_legacy_times[name] = stored.old[name].time;
            }
            removeRunDependency('walljump-storage');
        };
        if (stored.done) {
            lay_out();
        } else {
            stored.then = lay_out;
        }
    });
    Module.wj_legacy_times = {};

    // What the game reads at its start: {key: value}.
    Module.wj_records_values = function () {
        var out = {};
        for (var k in records) {
            out[k] = records[k].value;
        }
        return JSON.stringify(out);
    };

    // Merges `changes` ({key: value}) into `into` (key -> {value, time}): a key of `higher` keeps
    // the larger value; another takes the change when `time` is not older than what is stored.
    function merge(into, changes, higher, time) {
        for (var k in changes) {
            var v = changes[k];
            var had = into[k];
            if (!had || typeof had.value !== 'number') {
                into[k] = { value: v, time: time };
            } else if (higher[k] ? v > had.value : time >= had.time) {
                into[k] = { value: v, time: time };
            }
        }
    }

    // One merge transaction at a time; what is handed over meanwhile waits for the next.
    function write_pending() {
        if (writing || !db || Object.keys(pending).length === 0) {
            return;
        }
        var batch = pending;
        var higher = pending_higher;
        pending = {};
        pending_higher = {};
        writing = true;
        var tx;
        try {
            tx = db.transaction('records', 'readwrite');
        } catch (e) {
            written(e, batch, higher);
            return;
        }
        var store = tx.objectStore('records');
        var time = Date.now();
        var after = {};
        var left = Object.keys(batch).length;
        Object.keys(batch).forEach(function (k) {
            var get = store.get(k);
            get.onsuccess = function () {
                var now = {};
                if (get.result) {
                    now[k] = get.result;
                }
                var one = {};
                one[k] = batch[k];
                // This save is the newest: its keys win, except a larger value of a key that
                // never goes down.
                merge(now, one, higher, Math.max(time, get.result ? get.result.time : 0));
                store.put(now[k], k);
                if (--left === 0) {
                    // Read back inside the same transaction, after the last write: every tab's
                    // saves up to this one.
                    read_all(tx, 'records', after);
                }
            };
        });
        tx.oncomplete = function () {
            records = after;
            fresh = true;
            written(null);
        };
        tx.onerror = tx.onabort = function () {
            written(tx.error || new Error('the transaction was aborted'), batch, higher);
        };
    }

    function written(err, batch, higher) {
        writing = false;
        if (err) {
            // Newer changes win over the ones that failed; nothing is dropped.
            for (var k in batch) {
                if (!(k in pending)) {
                    pending[k] = batch[k];
                } else if (higher[k] && batch[k] > pending[k]) {
                    pending[k] = batch[k];
                }
                if (higher[k]) {
                    pending_higher[k] = true;
                }
            }
            if (failures++ === 0) {
                warn('the records could not be saved to IndexedDB; they are kept and saved later', err);
            }
            setTimeout(function () {
                if (!db) {
                    open_db(function () {
                        write_pending();
                    });
                } else {
                    write_pending();
                }
            }, Math.min(1000 << Math.min(failures - 1, 5), 30000));
            return;
        }
        if (failures > 0) {
            console.info('walljump: records are saved to IndexedDB again');
        }
        failures = 0;
        console.info('walljump: records saved to IndexedDB');
        settle_install_count();
        write_pending();
    }

    // The page is going away: what is handed over is written at once, not after this turn.
    Module.wj_records_write_now = function () {
        write_pending();
    };

    // A save from the game: `changes` {key: value}, `higher` the keys that never go down. It
    // costs the frame only this bookkeeping; the transaction runs beside it.
    Module.wj_records_save = function (changes_json, higher_json) {
        var changes = JSON.parse(changes_json);
        var higher = {};
        JSON.parse(higher_json).forEach(function (k) {
            higher[k] = true;
        });
        merge(records, changes, higher, Date.now());
        for (var k in changes) {
            if (higher[k] && k in pending) {
                pending[k] = Math.max(pending[k], changes[k]);
            } else {
                pending[k] = changes[k];
            }
            if (higher[k]) {
                pending_higher[k] = true;
            }
        }
        // The transaction starts in a task of its own, after the frame that saved.
        if (!write_soon) {
            write_soon = true;
            setTimeout(function () {
                write_soon = false;
                write_pending();
            }, 0);
        }
    };

    // Records an earlier build's page stored, merged in by the same rule, with the time its file
    // was written: a key it holds that is newer than ours, or a larger best, is taken. Returns
    // the records as the game should start with them.
    Module.wj_records_take_old = function (values_json, higher_json, time) {
        var values = JSON.parse(values_json);
        var higher = {};
        JSON.parse(higher_json).forEach(function (k) {
            higher[k] = true;
        });
        var taken = {};
        for (var k in values) {
            var had = records[k];
            if (!had || (higher[k] ? values[k] > had.value : time > had.time)) {
                taken[k] = values[k];
            }
        }
        if (Object.keys(taken).length > 0) {
            merge(records, taken, higher, time);
            for (var t in taken) {
                pending[t] = taken[t];
                if (higher[t]) {
                    pending_higher[t] = true;
                }
            }
            write_pending();
        }
        return Module.wj_records_values();
    };

    // Reads what every tab has saved, for the game to take in (the page shown again, the menu
    // or the game-over board).
    Module.wj_records_refresh = function () {
        if (!db) {
            return;
        }
        var got = {};
        var tx;
        try {
            tx = db.transaction('records', 'readonly');
        } catch (e) {
            return;
        }
        read_all(tx, 'records', got);
        tx.oncomplete = function () {
            // A save of ours under way or waiting would make this read out of date: its own
            // read-back comes after it.
            if (!writing && Object.keys(pending).length === 0) {
                records = got;
                fresh = true;
            }
        };
    };

    // The records to take in, as {key: value}, once after each read or merge; else null.
    Module.wj_records_fresh = function () {
        if (!fresh || writing || Object.keys(pending).length > 0) {
            return null;
        }
        fresh = false;
        return Module.wj_records_values();
    };

    // The embedded cloud store: fields read from the tab's copy, changes merged into IndexedDB in
    // one transaction each (an increment adds to the stored value, so two tabs never lose one).
    function cloud_key(cls, id, field) {
        return cls + '\u0000' + id + '\u0000' + field;
    }
    Module.wj_cloud_read = function (cls, id) {
        var out = {};
        var prefix = cloud_key(cls, id, '');
        for (var k in cloud) {
            if (k.lastIndexOf(prefix, 0) === 0) {
                out[k.substring(prefix.length)] = cloud[k];
            }
        }
        return JSON.stringify(out);
    };
    // kind: 'add' (each amount added to the stored integer), 'put' (values set, defaults only
    // where absent).
    Module.wj_cloud_change = function (kind, cls, id, a_json, b_json) {
        var change = { kind: kind, cls: cls, id: id, a: JSON.parse(a_json), b: JSON.parse(b_json || '{}') };
        apply_cloud(cloud, change);
        cloud_queue.push(change);
        write_cloud();
    };
    function apply_one(get, set, change) {
        var field;
        if (change.kind === 'add') {
            for (field in change.a) {
                var had = get(field);
                if (had === undefined) {
                    set(field, change.a[field]);
                } else if (typeof had === 'number' && Number.isInteger(had)) {
                    set(field, had + change.a[field]);
                }
            }
        } else {
            for (field in change.a) {
                set(field, change.a[field]);
            }
            for (field in change.b) {
                if (get(field) === undefined && !(field in change.a)) {
                    set(field, change.b[field]);
                }
            }
        }
    }
    function apply_cloud(into, change) {
        apply_one(
            function (f) {
                return into[cloud_key(change.cls, change.id, f)];
            },
            function (f, v) {
                into[cloud_key(change.cls, change.id, f)] = v;
            },
            change);
    }
    var cloud_writing = false;
    function write_cloud() {
        if (cloud_writing || !db || cloud_queue.length === 0) {
            return;
        }
        var change = cloud_queue.shift();
        cloud_writing = true;
        var tx;
        try {
            tx = db.transaction('cloud', 'readwrite');
        } catch (e) {
            cloud_writing = false;
            warn('the cloud store could not be written to IndexedDB', e);
            return;
        }
        var store = tx.objectStore('cloud');
        var fields = Object.keys(change.a).concat(Object.keys(change.b));
        var now = {};
        var left = fields.length;
        var after = {};
        if (left === 0) {
            read_all(tx, 'cloud', after);
        }
        fields.forEach(function (f) {
            var get = store.get(cloud_key(change.cls, change.id, f));
            get.onsuccess = function () {
                now[f] = get.result;
                if (--left === 0) {
                    apply_one(
                        function (g) {
                            return now[g];
                        },
                        function (g, v) {
                            now[g] = v;
                            store.put(v, cloud_key(change.cls, change.id, g));
                        },
                        change);
                    read_all(tx, 'cloud', after);
                }
            };
        });
        tx.oncomplete = function () {
            cloud_writing = false;
            cloud = after;
            // Changes not yet written stay in the tab's copy.
            cloud_queue.forEach(function (c) {
                apply_cloud(cloud, c);
            });
            write_cloud();
        };
        tx.onerror = tx.onabort = function () {
            cloud_writing = false;
            // A failed cloud save is not noticed by the game, and not tried again.
            warn('the cloud store could not be written to IndexedDB', tx.error);
            write_cloud();
        };
    }

    // An installation is counted once: on a first launch this tab holds the lock
    // "walljump-install" from before its start until "isParseCalledNew" is stored, so a second
    // tab opened meanwhile starts after it and reads that it was counted.
    var release_install = null;
    function settle_install_count() {
        if (release_install && records.isParseCalledNew && records.isParseCalledNew.value !== 0) {
            release_install();
            release_install = null;
        }
    }
    // Calls `go` once this tab may start: at once unless this installation is not counted yet
    // and another tab holds the lock.
    function wait_for_install_count(go) {
        if (!navigator.locks || (records.isParseCalledNew && records.isParseCalledNew.value !== 0)) {
            go();
            return;
        }
        navigator.locks.request('walljump-install', function () {
            return new Promise(function (release) {
                release_install = release;
                // At most this long: a tab that never gets as far must not hold the others.
                setTimeout(function () {
                    if (release_install === release) {
                        release_install = null;
                        release();
                    }
                }, 15000);
                if (!db) {
                    go();
                    return;
                }
                // Read again: the tab that held the lock may have counted this installation.
                var tx = db.transaction(['records', 'cloud'], 'readonly');
                read_all(tx, 'records', records);
                read_all(tx, 'cloud', cloud);
                tx.oncomplete = tx.onerror = tx.onabort = function () {
                    settle_install_count();
                    go();
                };
            });
        });
    }
})();

(function () {
    // The game's sound goes to the page's output (page_sound.js) through the port it hands out;
    // in the game's worker, the worker's shell asks the page for that port instead.
    if (typeof Module.wj_sound_port !== 'function') {
        Module.wj_sound_port = function (rate, frames) {
            return typeof wj_page_sound === 'object' ? wj_page_sound.open(rate, frames) : Promise.resolve(null);
        };
    }
    // SDL's own output, where the game uses it instead, keeps its context here.
    function sdl_audio() {
        return Module.SDL2 && Module.SDL2.audioContext;
    }
    function first_tap() {
        if (typeof wj_page_sound === 'object') {
            wj_page_sound.resume();
        }
        var a = sdl_audio();
        if (a && a.state !== 'running') {
            a.resume();
        }
    }
    ['touchstart', 'mousedown', 'keydown'].forEach(function (type) {
        document.addEventListener(type, first_tap, true);
    });

    // Hidden, blurred, left or frozen: the run pauses under its cover (and saves) as the
    // desktop's does when its window loses focus or goes to the background, and waits for a tap.
    function away(reason) {
        if (Module._wj_page_away) {
            Module._wj_page_away(reason === 'focus' ? 1 : 0);
        }
        Module.wj_records_write_now();
        if (reason !== 'focus') {
            if (typeof wj_page_sound === 'object') {
                wj_page_sound.suspend();
            }
            var a = sdl_audio();
            if (a && a.state === 'running') {
                a.suspend();
            }
        }
    }
    document.addEventListener('visibilitychange', function () {
        if (document.hidden) {
            away('background');
        } else {
            // What other tabs saved meanwhile.
            Module.wj_records_refresh();
            first_tap();
        }
    });
    window.addEventListener('blur', function () {
        away('focus');
    });
    window.addEventListener('pagehide', function () {
        away('background');
    });
    document.addEventListener('freeze', function () {
        away('background');
    });
})();

// SDL's renderer compiles every shader it knows as it is made, and waits on each one's compile
// status; the page draws through batches of its own, whose programs are checked at their first
// use, and SDL draws only if the page's drawing check asks it to. Its question is answered yes
// at once, so the compiles go on beside the page's start instead of holding it: a shader that did
// not compile still fails the link of a program SDL makes of it, which SDL checks and reports
// the first time it draws with it. Every other question goes to WebGL as before.
(function () {
    if (typeof _emscripten_glGetShaderiv !== 'function') {
        return;
    }
    var asked = _emscripten_glGetShaderiv;
    var compile_status = 0x8b81;
    _emscripten_glGetShaderiv = function (shader, pname, out) {
        if (pname === compile_status && out) {
            HEAP32[out >> 2] = 1;
            return;
        }
        asked(shader, pname, out);
    };
})();
