// The page's sound output, on the browser's audio thread: it plays the game's mono samples as
// they come over a port, a queue of buffers a little ahead of the speaker, and asks for the next
// buffer when the queue falls under its mark. The game's side answers each ask with the samples
// (a Float32Array, transferred) or with a number: that many frames of silence, which cost no copy.
// Buffers go round: a played one is the next ask, so the game fills it again instead of making one.
//
// Loaded by the page's audio worklet, or as a plain script where the browser has no worklet (the
// queue is the same, driven by the page's older processing node).
'use strict';

// Buffers a whole mark's worth of asks can hold, and one being played.
const wj_sound_slots = 8;

class wj_sound_queue {
    // `frames`: the frames of one ask; `mark`: the frames kept queued or asked for;
    // `post(message, transfer)` sends to the game's side.
    constructor(frames, mark, post) {
        this.frames = frames;
        this.mark = mark;
        this.post = post;
        // The queue, a ring of entries: a buffer of samples, or null for `silent[i]` frames of
        // silence.
        this.entries = new Array(wj_sound_slots).fill(null);
        this.silent = new Int32Array(wj_sound_slots);
        this.head = 0;
        this.count = 0;
        this.read = 0; // frames of the head entry already played
        this.queued = 0; // frames in the queue, less those played
        this.asked = 0; // frames asked for and not yet answered
        this.free = []; // played buffers, the next asks
        this.transfer = [null];
        // What the test reads: frames played dry (the queue empty once the game had answered),
        // the lowest the queue fell to meanwhile and its mean (the latency it adds), and what
        // came in (frames, and a hash of the samples and silences in the order they came).
        this.started = false;
        this.dry = 0;
        this.lowest = -1;
        this.level_sum = 0;
        this.plays = 0;
        this.received = 0;
        this.hash = 0x811c9dc5 | 0;
        this.fill_up();
    }

    // Asks until the queue and the asks reach the mark.
    fill_up() {
        while (this.queued + this.asked < this.mark && this.count + this.asked / this.frames < wj_sound_slots) {
            this.asked += this.frames;
            const b = this.free.pop();
            if (b) {
                this.transfer[0] = b.buffer;
                this.post(b, this.transfer);
            } else {
                this.post(this.frames, undefined);
            }
        }
    }

    // An answer of the game's side.
    take(data) {
        const samples = typeof data === 'number' ? null : data;
        const frames = samples ? samples.length : data;
        if (!(frames > 0)) {
            return;
        }
        this.asked = Math.max(0, this.asked - this.frames);
        this.hash = samples ? wj_sound_hash(this.hash, samples) : wj_sound_hash_silence(this.hash, frames);
        this.received += frames;
        this.started = true;
        if (this.count === wj_sound_slots) {
            // Never asked for: dropped rather than played late.
            return;
        }
        const at = (this.head + this.count) % wj_sound_slots;
        this.entries[at] = samples;
        this.silent[at] = samples ? 0 : frames;
        this.count++;
        this.queued += frames;
    }

    // Fills `out` (a Float32Array) from the queue, silence where it runs dry, and asks for more.
    play(out) {
        if (this.started) {
            if (this.lowest < 0 || this.queued < this.lowest) {
                this.lowest = this.queued;
            }
            this.level_sum += this.queued;
            this.plays++;
        }
        let i = 0;
        while (i < out.length && this.count > 0) {
            const samples = this.entries[this.head];
            const length = samples ? samples.length : this.silent[this.head];
            const n = Math.min(out.length - i, length - this.read);
            if (samples) {
                for (let k = 0; k < n; k++) {
                    out[i + k] = samples[this.read + k];
                }
            } else {
                for (let k = 0; k < n; k++) {
                    out[i + k] = 0;
                }
            }
            i += n;
            this.read += n;
            this.queued -= n;
            if (this.read === length) {
                if (samples) {
                    this.free.push(samples);
                }
                this.entries[this.head] = null;
                this.head = (this.head + 1) % wj_sound_slots;
                this.count--;
                this.read = 0;
            }
        }
        if (i < out.length) {
            if (this.started) {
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
            hash: this.hash >>> 0,
            mark: this.mark,
        };
    }
}

// The hash both sides keep of what went over the port: 32-bit FNV-1a over the samples' bits, and
// over a mark and the length for a silence.
function wj_sound_hash(hash, samples) {
    const bits = new Int32Array(samples.buffer, samples.byteOffset, samples.length);
    let h = hash;
    for (let i = 0; i < bits.length; i++) {
        h = Math.imul(h ^ bits[i], 16777619);
    }
    return h;
}
function wj_sound_hash_silence(hash, frames) {
    return Math.imul(Math.imul(hash ^ 0x5113, 16777619) ^ frames, 16777619);
}

if (typeof registerProcessor === 'function') {
    // options.processorOptions.frames: the frames of one ask. The first message on the node's
    // port is the port to the game's side; what the page asks on the node's port afterwards
    // ('stats') is answered there.
    class wj_sound_processor extends AudioWorkletProcessor {
        constructor(options) {
            super();
            this.frames = options.processorOptions.frames;
            this.queue = null;
            this.port.onmessage = (e) => {
                if (e.data instanceof MessagePort) {
                    const game = e.data;
                    // Two asks ahead: enough to ride out a late frame of the game, and about the
                    // latency of the page's older output, whose two buffers are of that size.
                    this.queue = new wj_sound_queue(this.frames, 2 * this.frames, (m, t) => game.postMessage(m, t));
                    game.onmessage = (g) => this.queue.take(g.data);
                } else if (e.data === 'stats') {
                    this.port.postMessage(this.queue ? this.queue.stats() : null);
                }
            };
        }

        process(inputs, outputs) {
            const out = outputs[0][0];
            if (this.queue) {
                this.queue.play(out);
            }
            return true;
        }
    }
    registerProcessor('walljump-sound', wj_sound_processor);
}
