// The page's sound, on the page's main thread: the audio context at the game's rate and the node
// that plays the game's samples (sound_worklet.js on the browser's audio thread). The game's side,
// on whichever thread the game runs, talks only to the port `open` hands out. The context starts
// at the first tap, as phones want, and stops while the page is hidden.
'use strict';

var wj_page_sound = (function () {
    // This build's key, which the service worker answers the worklet's file by.
    var script = document.currentScript;
    var version = script ? new URL(script.src).searchParams.get('v') : null;
    function file(name) {
        return new URL(name + (version ? '?v=' + version : ''), script ? script.src : location.href).href;
    }

    var ctx = null;
    var node = null;
    var control = null; // the worklet's own port, for its counters
    var older = null; // the older processing node's queue and its port, where there is no worklet
    var older_port = null;
    var told = null; // what waits for the counters

    function said(text) {
        console.info('walljump: ' + text);
    }

    function tell(stats) {
        var t = told;
        told = null;
        if (t) {
            t(stats);
        }
    }

    function make_context(rate) {
        var Context = window.AudioContext || window.webkitAudioContext;
        if (!Context) {
            return null;
        }
        var c;
        try {
            c = new Context({ sampleRate: rate });
        } catch (e) {
            return null;
        }
        if (c.sampleRate !== rate) {
            c.close();
            return null;
        }
        return c;
    }

    // The worklet's node, its port given the end of a new channel whose other end is the game's.
    function open_worklet(frames) {
        return ctx.audioWorklet.addModule(file('sound_worklet.js')).then(function () {
            node = new AudioWorkletNode(ctx, 'walljump-sound', {
                numberOfInputs: 0,
                numberOfOutputs: 1,
                outputChannelCount: [1],
                processorOptions: { frames: frames },
            });
            node.connect(ctx.destination);
            control = node.port;
            control.onmessage = function (e) {
                tell(e.data);
            };
            var channel = new MessageChannel();
            control.postMessage(channel.port1, [channel.port1]);
            return channel.port2;
        });
    }

    // The same queue, filled the same way, played by the older processing node on this thread.
    function open_older(frames) {
        return new Promise(function (resolve, reject) {
            var loader = document.createElement('script');
            loader.src = file('sound_worklet.js');
            loader.onerror = function () {
                reject(new Error('sound_worklet.js did not load'));
            };
            loader.onload = function () {
                var channel = new MessageChannel();
                var mine = channel.port1;
                // One ask ahead: the node's own two buffers ride out a late frame.
                older = new wj_sound_queue(frames, frames, function (m, t) {
                    mine.postMessage(m, t);
                });
                older_port = mine;
                mine.onmessage = function (e) {
                    if (wj_sound_is_tally(e.data)) {
                        tell({ output: older.stats(), sent: e.data });
                    } else {
                        older.take(e.data);
                    }
                };
                node = ctx.createScriptProcessor(frames, 0, 1);
                node.onaudioprocess = function (e) {
                    older.play(e.outputBuffer.getChannelData(0));
                };
                node.connect(ctx.destination);
                resolve(channel.port2);
            };
            document.head.appendChild(loader);
        });
    }

    return {
        // A promise of the port the game's side talks to (null: no sound on this page). `rate`:
        // the samples' rate; `frames`: the frames of one ask.
        open: function (rate, frames) {
            if (ctx) {
                return Promise.resolve(null);
            }
            ctx = make_context(rate);
            if (!ctx) {
                said('no sound: the browser gives no audio output at ' + rate + ' Hz');
                return Promise.resolve(null);
            }
            var worklet = ctx.audioWorklet && typeof AudioWorkletNode === 'function'
                              ? open_worklet(frames)
                              : Promise.reject(new Error('the browser has no audio worklet'));
            return worklet.catch(function (e) {
                said('sound through the older audio output (' + (e && e.message ? e.message : e) + ')');
                node = null;
                control = null;
                return ctx.createScriptProcessor ? open_older(frames) : null;
            }).catch(function (e) {
                said('no sound: ' + (e && e.message ? e.message : e));
                return null;
            });
        },
        // At the first tap, and when the page is shown again.
        resume: function () {
            if (ctx && ctx.state !== 'running' && ctx.state !== 'closed') {
                ctx.resume();
            }
        },
        // When the page is hidden: the queue waits where it is.
        suspend: function () {
            if (ctx && ctx.state === 'running') {
                ctx.suspend();
            }
        },
        // 'none' before the game opened its sound (or with none), else the context's state.
        state: function () {
            return ctx ? ctx.state : 'none';
        },
        // A promise of {output, sent}: the output's counters (frames played dry, the queue's
        // lowest and mean, what it took in) and the game's side's tally of what it sent, taken
        // at one point of the port's order; null with no output.
        stats: function () {
            if (!control && !older) {
                return Promise.resolve(null);
            }
            return new Promise(function (resolve) {
                told = resolve;
                if (older) {
                    older_port.postMessage('tally');
                } else {
                    control.postMessage('stats');
                }
            });
        },
    };
})();
