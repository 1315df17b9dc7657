// walljump's service worker, stamped by the build with its version key. It keeps the build's
// files in a cache of that key, so after one visit the game opens with no network. Every page
// asks for its files by its own key (walljump.js?v=KEY), and is answered from that key's cache
// only: a page never mixes two builds' files. The page itself comes from the network when there
// is one, so a newly served build takes over at the next launch; without one, from the cache.
'use strict';

const version = '@WJ_VERSION@';
const files = ['@WJ_FILES@'];
const cache_prefix = 'walljump-';
const pages = cache_prefix + 'page';

function keyed(name) {
    return name + '?v=' + version;
}

self.addEventListener('install', (event) => {
    event.waitUntil((async () => {
        const cache = await caches.open(cache_prefix + version);
        await cache.addAll(files.map(keyed));
        // The page of this build, for a launch without network.
        const page = await fetch('index.html', { cache: 'no-store' });
        if (page.ok && (await page.clone().text()).includes("'" + version + "'")) {
            await (await caches.open(pages)).put('index.html', page);
        }
        await self.skipWaiting();
    })());
});

self.addEventListener('activate', (event) => {
    event.waitUntil((async () => {
        // Builds older than this one: their pages have loaded every file they need at their start.
        for (const name of await caches.keys()) {
            if (name.startsWith(cache_prefix) && name !== pages && name !== cache_prefix + version) {
                await caches.delete(name);
            }
        }
        await self.clients.claim();
    })());
});

async function page(request) {
    try {
        const fresh = await fetch(request, { cache: 'no-store' });
        if (fresh.ok) {
            await (await caches.open(pages)).put('index.html', fresh.clone());
        }
        return fresh;
    } catch (e) {
        const kept = await (await caches.open(pages)).match('index.html');
        return kept || Response.error();
    }
}

// A build's file by the key the page asked with: from that key's cache, else from the network
// (kept under the key when the answer is the same build's, as a page of a newer build asks).
async function build_file(request, key) {
    const cache = await caches.open(cache_prefix + key);
    const kept = await cache.match(request);
    if (kept) {
        return kept;
    }
    const fresh = await fetch(request);
    if (fresh.ok) {
        await cache.put(request, fresh.clone());
    }
    return fresh;
}

self.addEventListener('fetch', (event) => {
    const url = new URL(event.request.url);
    if (event.request.method !== 'GET' || url.origin !== self.location.origin) {
        return;
    }
    // The game's services always go to the network.
    if (url.pathname.includes('/api/')) {
        return;
    }
    // The page itself: what is kept for a launch without network is the page, never another
    // file opened as a document.
    if (event.request.mode === 'navigate' && /(^|\/)(index\.html)?$/.test(url.pathname)) {
        event.respondWith(page(event.request));
        return;
    }
    const key = url.searchParams.get('v');
    if (key) {
        event.respondWith(build_file(event.request, key));
    }
});
