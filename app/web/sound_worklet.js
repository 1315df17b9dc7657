// The page's sound output, on the browser's audio thread: it plays the game's mono samples as
// they come over a port, a queue of buffers a little ahead of the speaker, and asks for the next
// buffer when the queue falls under its mark. The game's side answers each ask with the samples
// (a Float32Array, transferred). While nothing plays there (no effect, or the pause) it keeps the
// asks unanswered and says so once with a number, a quiet: the output plays silence, has its
// mark's worth of asks out and so asks for nothing more, and the game's side answers them the
// moment an effect starts. A quiet game costs its thread nothing.
// Buffers go round: a played one is the next ask, so the game fills it again instead of making one.
// Asked "tally", the game's side answers with what it has sent ({frames, quiets, hash}), which
// the page's test holds against what the queue took in.
//
// Loaded by the page's audio worklet, or as a plain script where the browser has no worklet (the
// queue is the same, driven by the page's older processing node).
'use strict';

// The buffers the queue holds at most: more than a mark's worth of asks.
const wj_sound_slots = 8;

class wj_sound_queue {
    // `frames`: the frames of one ask; `mark`: the frames kept queued or asked for;
    // `post(message, transfer)` sends to the game's side.
    constructor(frames, mark, post) {
        this.frames = frames;
        this.mark = mark;
        this.post = post;
        // The queue, a ring of buffers of samples.
        this.entries = new Array(wj_sound_slots).fill(null);
        this.head = 0;
        this.count = 0;
        this.read = 0; // frames of the head buffer already played
        this.queued = 0; // frames in the queue, less those played
        this.asked = 0; // asks not yet answered
        this.quiet = false; // the game's side said nothing plays, and holds the asks
        this.free = []; // played buffers, the next asks
        this.transfer = [null];
        // What the test reads: frames played dry (the queue empty while the game's side had
        // something to play), the lowest the queue fell to meanwhile and its mean (the latency
        // it adds), and what came in (frames of samples, quiets, and a hash of both in order).
        this.dry = 0;
        this.lowest = -1;
        this.level_sum = 0;
        this.plays = 0;
        this.received = 0;
        this.quiets = 0;
        this.hash = 0x811c9dc5 | 0;
        this.fill_up();
    }

    // Asks while the queue and the asks stay within the mark.
    fill_up() {
        while (this.queued + (this.asked + 1) * this.frames <= this.mark &&
               this.count + this.asked < wj_sound_slots) {
            this.asked++;
            const b = this.free.pop();
            if (b) {
                this.transfer[0] = b.buffer;
                this.post(b, this.transfer);
            } else {
                this.post(this.frames, undefined);
            }
        }
    }

    // A message of the game's side: the samples of an ask, or a quiet.
    take(data) {
        if (typeof data === 'number') {
            this.quiet = true;
            this.quiets++;
            this.hash = wj_sound_hash_quiet(this.hash);
            return;
        }
        this.asked--;
        if (!(data.length > 0) || this.count === wj_sound_slots) {
            return;
        }
        this.quiet = false;
        this.received += data.length;
        this.hash = wj_sound_hash(this.hash, data);
        this.entries[(this.head + this.count) % wj_sound_slots] = data;
        this.count++;
        this.queued += data.length;
    }

    // Fills `out` (a Float32Array) from the queue, silence past its end, and asks for more.
    play(out) {
        if (!this.quiet && this.received > 0) {
            if (this.lowest < 0 || this.queued < this.lowest) {
                this.lowest = this.queued;
            }
            this.level_sum += this.queued;
            this.plays++;
        }
        let i = 0;
        while (i < out.length && this.count > 0) {
            const samples = this.entries[this.head];
            const n = Math.min(out.length - i, samples.length - this.read);
            for (let k = 0; k < n; k++) {
                out[i + k] = samples[this.read + k];
            }
            i += n;
            this.read += n;
            this.queued -= n;
            if (this.read === samples.length) {
                this.free.push(samples);
                this.entries[this.head] = null;
                this.head = (this.head + 1) % wj_sound_slots;
                this.count--;
                this.read = 0;
            }
        }
        if (i < out.length) {
            if (!this.quiet && this.received > 0) {
                this.dry += out.length - i;
            }
            for (; i < out.length; i++) {
                out[i] = 0;
            }
        }
        this.fill_up();
    }

    stats() {
        return {
            dry: this.dry,
            lowest: this.lowest,
            mean: this.plays ? Math.round(this.level_sum / this.plays) : -1,
            received: this.received,
            quiets: this.quiets,
            hash: this.hash >>> 0,
            mark: this.mark,
        };
    }
}

// The hash both sides keep of what went over the port: 32-bit FNV-1a over the samples' bits, and
// over a mark of its own for each quiet.
function wj_sound_hash(hash, samples) {
    const bits = new Int32Array(samples.buffer, samples.byteOffset, samples.length);
    let h = hash;
    for (let i = 0; i < bits.length; i++) {
        h = Math.imul(h ^ bits[i], 16777619);
    }
    return h;
}
function wj_sound_hash_quiet(hash) {
    return Math.imul(hash ^ 0x5113, 16777619);
}
function wj_sound_is_tally(data) {
    return typeof data === 'object' && !ArrayBuffer.isView(data);
}

if (typeof registerProcessor === 'function') {
    // options.processorOptions.frames: the frames of one ask. The first message on the node's
    // port is the port to the game's side; the page's "stats" afterwards is answered on the
    // node's port with the queue's counters and the game's side's tally.
    class wj_sound_processor extends AudioWorkletProcessor {
        constructor(options) {
            super();
            this.frames = options.processorOptions.frames;
            this.queue = null;
            this.port.onmessage = (e) => {
                if (e.data instanceof MessagePort) {
                    const game = e.data;
                    // Two buffers ahead, queued or asked for: an ask goes out with a buffer still
                    // to play, which rides out a late frame of the game, and the latency is the
                    // page's older output's, which plays one buffer while the next is filled.
                    this.queue = new wj_sound_queue(this.frames, 2 * this.frames, (m, t) => game.postMessage(m, t));
                    game.onmessage = (g) => {
                        if (wj_sound_is_tally(g.data)) {
                            this.port.postMessage({ output: this.queue.stats(), sent: g.data });
                        } else {
                            this.queue.take(g.data);
                        }
                    };
                } else if (e.data === 'stats') {
                    if (this.queue) {
                        this.queue.post('tally', undefined);
                    } else {
                        this.port.postMessage(null);
                    }
                }
            };
        }

        process(inputs, outputs) {
            if (this.queue) {
                this.queue.play(outputs[0][0]);
            }
            return true;
        }
    }
    registerProcessor('walljump-sound', wj_sound_processor);
}
