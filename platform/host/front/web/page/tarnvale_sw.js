// The page's service worker. It keeps the page's own files in a cache named
// after the build, so that the page plays without the network, and it adds
// the two headers of cross-origin isolation to every response of its scope,
// so that the program's threads may share memory on any static host.
//
// scripts/web_build.sh writes the build's name and its files into the two
// lines below; a new build is a new worker, which the browser installs at the
// next visit while the old one keeps serving the page it started.
'use strict';

const Build = 'unbuilt';
const Files = [];

const CacheName = 'tarnvale-' + Build;
const Isolation = { 'Cross-Origin-Opener-Policy': 'same-origin', 'Cross-Origin-Embedder-Policy': 'require-corp' };
// Some hosts send these with a generic type, which the browser refuses for
// streaming compilation and for the manifest.
const Types = { '.wasm': 'application/wasm', '.webmanifest': 'application/manifest+json' };

// The response as the page must receive it: isolated, of the right type. Its
// body is already decoded, so it carries no coding and no length of the coded
// body.
function isolated(response, url) {
  if (response.type === 'opaque' || response.status === 0) return response;
  const headers = new Headers(response.headers);
  for (const [name, value] of Object.entries(Isolation)) headers.set(name, value);
  headers.delete('Content-Encoding');
  headers.delete('Content-Length');
  const type = Object.keys(Types).find((suffix) => new URL(url).pathname.endsWith(suffix));
  if (type) headers.set('Content-Type', Types[type]);
  return new Response(response.body, { status: response.status, statusText: response.statusText, headers });
}

// Every file of the build, asked of the server again (not of the browser's
// HTTP cache without asking), or none: a build is cached whole.
self.addEventListener('install', (event) => {
  event.waitUntil((async () => {
    const cache = await caches.open(CacheName);
    await Promise.all(Files.map(async (file) => {
      const request = new Request(file, { cache: 'no-cache' });
      const response = await fetch(request);
      if (!response.ok) throw new Error(file + ': ' + response.status);
      await cache.put(request, isolated(response, request.url));
    }));
  })());
});

// The page asks a waiting build to take over when no one is watching yet.
self.addEventListener('message', (event) => {
  if (event.data === 'take-over') self.skipWaiting();
});

// The builds before this one are dropped once it serves the page.
self.addEventListener('activate', (event) => {
  event.waitUntil((async () => {
    for (const name of await caches.keys()) {
      if (name.startsWith('tarnvale-') && name !== CacheName) await caches.delete(name);
    }
  })());
});

// The page (with any query) is the cached index.html; every other file of the
// scope comes from the cache when it is there, else from the network.
async function answer(request) {
  const cache = await caches.open(CacheName);
  const page = request.mode === 'navigate' && /\/(index\.html)?$/.test(new URL(request.url).pathname);
  const cached = await cache.match(page ? 'index.html' : request, { ignoreSearch: page, ignoreVary: true });
  if (cached) return cached;
  return isolated(await fetch(request), request.url);
}

self.addEventListener('fetch', (event) => {
  const request = event.request;
  if (request.method !== 'GET' || !request.url.startsWith(self.registration.scope)) return;
  event.respondWith(answer(request));
});
