import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { startServer } from './server.mjs';

let s, anna, boris, vera, room, other;
before(async () => {
  s = await startServer();
  anna = await s.user('anna');
  boris = await s.user('boris');
  vera = await s.user('vera');
  room = (await s.admin('POST', 'rooms', { type: 'direct', name: '', participants: [anna.id, boris.id] })).id;
  other = (await s.admin('POST', 'rooms', { type: 'group', name: 'O', participants: [anna.id] })).id;
});
after(async () => s && s.stop());

const subscribed = (channel) => new Promise((resolve, reject) => channel.subscribe((status, err) => {
  if (status === 'SUBSCRIBED') resolve();
  else if (status === 'CHANNEL_ERROR' || status === 'TIMED_OUT') reject(err || new Error(status));
}));
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

// A client signed in as the given user (none: the key alone), on the websocket of that version.
const watcherAs = async (who, vsn) => {
  const c = s.client({ vsn });
  if (who) {
    const { error } = await c.auth.signInWithPassword({ email: who.email, password: who.password });
    if (error) throw error;
  }
  return c;
};
const watch = async (c, seen) => {
  const channel = c.channel(`room_${room}`)
    .on('postgres_changes', { event: 'INSERT', schema: 'public', table: 'messages', filter: `room_id=eq.${room}` }, (p) => seen.push(p))
    .on('postgres_changes', { event: 'UPDATE', schema: 'public', table: 'messages', filter: `room_id=eq.${room}` }, (p) => seen.push(p));
  await subscribed(channel);
};

for (const vsn of ['1.0.0', '2.0.0']) {
  test(`a filtered subscription gets its room's insert and update and nothing else (vsn ${vsn})`, async () => {
    // Boris is in the room; Vera is not, and the third watcher has only the key.
    const watchers = [await watcherAs(boris, vsn), await watcherAs(vera, vsn), await watcherAs(null, vsn)];
    const [seen, seenByVera, seenByKey] = [[], [], []];
    await watch(watchers[0], seen);
    await watch(watchers[1], seenByVera);
    await watch(watchers[2], seenByKey);
    const db = anna.client;
    await db.from('messages').insert({ room_id: other, profile_id: anna.id, encrypted_content: 'elsewhere' });
    const { data } = await db.from('messages').insert({ room_id: room, profile_id: anna.id, encrypted_content: 'here' }).select('id').single();
    await db.from('messages').update({ is_pinned: true }).eq('id', data.id);
    await db.from('users').update({ status: 'online' }).eq('id', anna.id);
    for (let i = 0; i < 50 && seen.length < 2; ++i) await sleep(20);
    await sleep(100);
    assert.deepEqual(seen.map((p) => p.eventType), ['INSERT', 'UPDATE']);
    assert.equal(seen[0].new.id, data.id);
    assert.equal(seen[0].new.encrypted_content, 'here');
    assert.equal(seen[1].new.is_pinned, true);
    assert.equal(seen[1].old.is_pinned, false);
    assert.ok(seen[0].commit_timestamp);
    assert.deepEqual(seenByVera, []);
    assert.deepEqual(seenByKey, []);
    for (const w of watchers) await w.removeAllChannels();
  });
}

test('a bad binding and an injected failure are join errors', async () => {
  const c = s.client();
  await assert.rejects(subscribed(c.channel('bad').on('postgres_changes', { event: 'INSERT', schema: 'public', table: 'nope' }, () => {})));
  await s.admin('POST', 'faults/realtime-joins', { mode: 'error', count: 1, reason: 'boom' });
  await assert.rejects(subscribed(c.channel('x').on('postgres_changes', { event: 'INSERT', schema: 'public', table: 'messages' }, () => {})), /boom/);
  await subscribed(c.channel('y').on('postgres_changes', { event: 'INSERT', schema: 'public', table: 'messages' }, () => {}));
  await c.removeAllChannels();
});

test('websockets on other paths or without the key are refused', async () => {
  const { default: WebSocket } = await import('ws');
  const code = (url) => new Promise((resolve) => {
    const ws = new WebSocket(url);
    ws.on('unexpected-response', (_req, res) => resolve(res.statusCode));
    ws.on('open', () => { ws.close(); resolve(101); });
    ws.on('error', () => {});
  });
  const base = s.url.replace('http', 'ws');
  assert.equal(await code(`${base}/elsewhere?apikey=${s.config.publishable_key}`), 404);
  assert.equal(await code(`${base}/realtime/v1/websocket?apikey=wrong&vsn=1.0.0`), 401);
  assert.equal(await code(`${base}/realtime/v1/websocket?apikey=${s.config.publishable_key}&vsn=1.0.0`), 101);
});
