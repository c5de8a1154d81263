// Offline use: the site's files in a cache. At install it fetches the page,
// the engine, the WAM wrapper with the SDK's files it loads, and every
// module that modules/modules.json lists (its WAM entry too); afterwards
// the network answers first and every answer refreshes the cache, which
// answers when the network cannot.
const CACHE = 'se-page-v1';
const PAGE = ['./', 'index.html', 'page.css', 'page.js', 'pins.js', 'sources.js', 'sources-processor.js',
  'queueText.js', 'scope.js', 'pageStore.js', 'modules/modules.json',
  'engine/SeModule.js', 'engine/NodeMessages.js', 'engine/SeWasm.js', 'engine/processor.js', 'engine/storage.js',
  'wam/SeWam.js', 'wam/SeWamProcessor.js', 'wam/parameters.js',
  ...['initializeWamHost.js', 'WebAudioModule.js', 'WamNode.js', 'addFunctionModule.js', 'WamEnv.js', 'WamGroup.js',
    'WamProcessor.js', 'WamParameter.js', 'WamParameterInfo.js', 'WamParameterInterpolator.js', 'RingBuffer.js',
    'WamEventRingBuffer.js', 'WamArrayRingBuffer.js', 'apiVersion.js'].map((f) => `sdk/src/${f}`)];
const MODULE_FILES = ['description.json', 'module.wasm', 'index.js', 'descriptor.json'];

async function precache() {
  const cache = await caches.open(CACHE);
  const scope = self.registration.scope;
  const paths = [...PAGE];
  try {
    const modules = await (await fetch(new URL('modules/modules.json', scope))).json();
    for (const m of modules) for (const f of MODULE_FILES) paths.push(`modules/${m.dir}/${f}`);
  } catch { /* the list comes with the first visit instead */ }
  // One by one: a file missing from this build keeps the rest cached.
  await Promise.all(paths.map((p) => cache.add(new URL(p, scope)).catch(() => {})));
}

self.addEventListener('install', (event) => {
  event.waitUntil(precache().then(() => self.skipWaiting()));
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
