import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { startServer } from './server.mjs';

let s, anna, boris;
before(async () => {
  s = await startServer(['--max-body', '4096']);
  anna = await s.user('anna');
  boris = await s.user('boris');
});
after(async () => s && s.stop());

test('upload, the upsert conflict, the public URL with Range', async () => {
  const bucket = anna.client.storage.from('chat_files');
  const path = 'room1_1700000000000_отчёт 1.txt';
  const body = new Blob(['hello storage'], { type: 'text/plain' });
  const up = await bucket.upload(path, body, { cacheControl: '3600', contentType: 'text/plain', upsert: false });
  assert.equal(up.error, null);
  assert.equal(up.data.path, path);
  const again = await bucket.upload(path, body, { upsert: false });
  assert.ok(again.error);
  assert.match(again.error.message, /already exists/);
  const over = await bucket.upload(path, new Blob(['second'], { type: 'text/plain' }), { upsert: true });
  assert.equal(over.error, null);
  // Only the uploader replaces an object.
  const foreign = await boris.client.storage.from('chat_files').upload(path, new Blob(['boris']), { upsert: true });
  assert.equal(foreign.error.statusCode, '403');
  const put = await boris.client.storage.from('chat_files').update(path, new Blob(['boris']));
  assert.equal(put.error.statusCode, '403');

  const { data: { publicUrl } } = bucket.getPublicUrl(path);
  assert.equal(publicUrl, encodeURI(`${s.url}/storage/v1/object/public/chat_files/${path}`));
  const full = await fetch(publicUrl);
  assert.equal(full.status, 200);
  assert.equal(full.headers.get('content-type'), 'text/plain');
  assert.equal(full.headers.get('content-length'), '6');
  assert.equal(await full.text(), 'second');
  const part = await fetch(publicUrl, { headers: { Range: 'bytes=1-3' } });
  assert.equal(part.status, 206);
  assert.equal(part.headers.get('content-range'), 'bytes 1-3/6');
  assert.equal(await part.text(), 'eco');
  const beyond = await fetch(publicUrl, { headers: { Range: 'bytes=10-' } });
  assert.equal(beyond.status, 416);
});

test('the avatar PUT stores raw bytes with their content type', async () => {
  const { data: { session } } = await anna.client.auth.getSession();
  const path = `avatars/${anna.id}.1700000000000.png`;
  const res = await fetch(`${s.url}/storage/v1/object/avatars/${path}`, {
    method: 'PUT',
    headers: { apikey: s.config.publishable_key, Authorization: `Bearer ${session.access_token}`, 'Content-Type': 'image/png' },
    body: new Uint8Array([137, 80, 78, 71]),
  });
  assert.equal(res.status, 200);
  const got = await fetch(`${s.url}/storage/v1/object/public/avatars/${path}`);
  assert.equal(got.headers.get('content-type'), 'image/png');
  assert.deepEqual([...new Uint8Array(await got.arrayBuffer())], [137, 80, 78, 71]);
});

test('paths that leave the bucket, big bodies and uploads without a session are refused', async () => {
  const auth = async () => (await anna.client.auth.getSession()).data.session.access_token;
  const put = async (rawPath, body, token) => fetch(`${s.url}/storage/v1/object/${rawPath}`, {
    method: 'POST',
    headers: { apikey: s.config.publishable_key, Authorization: `Bearer ${token}`, 'Content-Type': 'text/plain' },
    body,
  });
  const token = await auth();
  // node:http sends the path as written (fetch would resolve dot segments first).
  const { request } = await import('node:http');
  const raw = (path) => new Promise((resolve, reject) => {
    const { hostname, port } = new URL(s.url);
    const req = request({
      hostname, port, path: `/storage/v1/object/${path}`,
      method: 'POST',
      headers: { apikey: s.config.publishable_key, Authorization: `Bearer ${token}`, 'Content-Type': 'text/plain' },
    }, (res) => { res.resume(); resolve(res.statusCode); });
    req.on('error', reject);
    req.end('x');
  });
  for (const [path, status] of [['chat_files/..%2F..%2Fescape.txt', 400], ['chat_files/a/../../b.txt', 400],
    ['chat_files/a/%2E%2E/b.txt', 400], ['chat_files/a//b.txt', 400], ['chat_files/a%5Cb.txt', 400],
    ['nobucket/a.txt', 404]]) {
    assert.equal(await raw(path), status, path);
  }
  const big = await put('chat_files/big.txt', 'x'.repeat(5000), token);
  assert.equal(big.status, 413);
  const anon = await put('chat_files/anon.txt', 'x', s.config.publishable_key);
  assert.equal(anon.status, 403);
  for (const p of ['big.txt', 'anon.txt']) {
    const r = await fetch(`${s.url}/storage/v1/object/public/chat_files/${p}`);
    assert.equal(r.status, 404);
  }
});

test('the GIF search pages over our own GIFs', async () => {
  const search = (params) => fetch(`${s.config.gif_host}/v1/gifs/search?${new URLSearchParams(params)}`);
  const page = await (await search({ api_key: s.config.gif_api_key, q: 'funny', limit: '12', offset: '0', rating: 'g', lang: 'ru' })).json();
  assert.equal(page.data.length, 12);
  const gif = await fetch(page.data[0].images.fixed_height.url);
  assert.equal(gif.headers.get('content-type'), 'image/gif');
  const tail = await (await search({ api_key: s.config.gif_api_key, q: 'funny', limit: '16', offset: '28' })).json();
  assert.equal(tail.data.length, 12);
  assert.equal((await search({ api_key: 'wrong', q: 'funny' })).status, 401);
  const def = await fetch(s.config.default_gif_url);
  assert.equal(def.status, 200);
});
