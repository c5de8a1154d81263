// Offline use: every file of the site that the page fetched is kept in a
// cache; the network answers first, the cache when the network cannot.
const CACHE = 'se-page-v1';
const CORE = ['./', 'index.html', 'page.css', 'page.js', 'pins.js', 'sources.js', 'sources-processor.js',
  'queueText.js', 'scope.js', 'pageStore.js', 'modules/modules.json'];

self.addEventListener('install', (event) => {
  event.waitUntil(caches.open(CACHE).then((c) => c.addAll(CORE)).then(() => self.skipWaiting()));
});

self.addEventListener('activate', (event) => {
  event.waitUntil(self.clients.claim());
});

self.addEventListener('fetch', (event) => {
  const req = event.request;
  if (req.method !== 'GET' || new URL(req.url).origin !== self.location.origin) return;
  event.respondWith((async () => {
    const cache = await caches.open(CACHE);
    try {
      const res = await fetch(req);
      if (res.ok) await cache.put(req, res.clone());
      return res;
    } catch (e) {
      const hit = await cache.match(req, { ignoreSearch: true });
      if (hit) return hit;
      throw e;
    }
  })());
});
