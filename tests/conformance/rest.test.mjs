import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { startServer } from './server.mjs';

let s, anna, boris, vera, room, group;

before(async () => {
  s = await startServer();
  anna = await s.user('anna');
  boris = await s.user('boris');
  vera = await s.user('vera');
  room = (await s.admin('POST', 'rooms', { type: 'direct', name: '', participants: [anna.id, boris.id] })).id;
  group = (await s.admin('POST', 'rooms', { type: 'group', name: 'G', participants: [anna.id, boris.id, vera.id] })).id;
  await s.admin('POST', 'messages', { room_id: room, profile_id: anna.id, count: 30 });
});
after(async () => s && s.stop());

test('the page query embeds the author and pages by created_at', async () => {
  const db = anna.client;
  const { data: first, error } = await db.from('messages')
    .select('*,profiles:profile_id(id,name,tag,avatar_url)')
    .eq('room_id', room).order('created_at', { ascending: false }).limit(20);
  assert.equal(error, null);
  assert.equal(first.length, 20);
  assert.deepEqual(first[0].profiles, { id: anna.id, name: 'Name anna', tag: 'anna', avatar_url: null });
  assert.equal(first[0].password_hash, undefined);
  const { data: rest } = await db.from('messages').select('id,created_at')
    .eq('room_id', room).lt('created_at', first[19].created_at).order('created_at', { ascending: false }).limit(20);
  assert.equal(rest.length, 10);
  assert.ok(rest.every((r) => r.created_at < first[19].created_at));
  // Outside the room the same query finds nothing, with another session or with the key alone.
  for (const outsider of [vera.client, s.client()]) {
    const { data, error: refused } = await outsider.from('messages')
      .select('*,profiles:profile_id(id,name,tag,avatar_url)').eq('room_id', room).limit(20);
    assert.equal(refused, null);
    assert.deepEqual(data, []);
  }
});

test('inner embeds drop rows without a match; to-one embeds are objects', async () => {
  const db = anna.client;
  const ghost = (await s.admin('POST', 'rows/room_participants', [{ room_id: 'gone', profile_id: anna.id }]))[0];
  const { data, error } = await db.from('room_participants')
    .select('room_id,rooms!inner(id,name,type,created_at,updated_at,avatar_url)').eq('profile_id', anna.id);
  assert.equal(error, null);
  assert.deepEqual(data.map((r) => r.room_id).sort(), [room, group].sort());
  assert.equal(typeof data[0].rooms, 'object');
  assert.ok(!data.some((r) => r.room_id === ghost.room_id));

  const { data: members } = await db.from('room_participants').select('profile_id, users!inner(name, tag, avatar_url)').eq('room_id', group);
  assert.deepEqual(members.map((m) => m.users.tag).sort(), ['anna', 'boris', 'vera']);
});

test('gifts embed through two foreign keys to users with a hint', async () => {
  const [gift] = await s.admin('POST', 'rows/gifts', [{ emoji: '🌹', name: 'Роза' }]);
  await s.admin('POST', 'rows/user_gifts', [{ user_id: anna.id, from_user_id: boris.id, gift_id: gift.id }]);
  const db = s.client();
  const { data, error } = await db.from('user_gifts').select('*,gift:gifts(*),from_user:users!from_user_id(name,tag)')
    .eq('user_id', anna.id).order('created_at', { ascending: false });
  assert.equal(error, null);
  assert.equal(data[0].gift.emoji, '🌹');
  assert.deepEqual(data[0].from_user, { name: 'Name boris', tag: 'boris' });
  const ambiguous = await db.from('user_gifts').select('*,users(name)');
  assert.equal(ambiguous.error.code, 'PGRST201');
});

test('single and maybeSingle', async () => {
  const db = s.client();
  const one = await db.from('users').select('id').eq('tag', 'anna').single();
  assert.deepEqual(one.data, { id: anna.id });
  const none = await db.from('users').select('id').eq('tag', 'nobody').single();
  assert.equal(none.error.code, 'PGRST116');
  assert.equal(none.status, 406);
  const maybeNone = await db.from('users').select('id').eq('tag', 'nobody').maybeSingle();
  assert.equal(maybeNone.error, null);
  assert.equal(maybeNone.data, null);
  const many = await db.from('users').select('id').maybeSingle();
  assert.equal(many.error.code, 'PGRST116');
});

test('filters: neq, ilike with wildcards and escapes, order with nulls, password digest filter', async () => {
  const db = s.client();
  const { data: others } = await anna.client.from('room_participants').select('profile_id').eq('room_id', room).neq('profile_id', anna.id).maybeSingle();
  assert.equal(others.profile_id, boris.id);
  const { data: byMail } = await db.from('users').select('id').ilike('email', anna.email.toUpperCase()).maybeSingle();
  assert.equal(byMail.id, anna.id);
  const { data: star } = await db.from('users').select('tag').ilike('tag', 'b*s');
  assert.deepEqual(star.map((r) => r.tag), ['boris']);
  const { data: one } = await db.from('users').select('tag').ilike('tag', 'ver_');
  assert.deepEqual(one.map((r) => r.tag), ['vera']);
  await s.admin('POST', 'users', { tag: 'a_b', password: 'x', name: 'u' });
  await s.admin('POST', 'users', { tag: 'axb', password: 'x', name: 'u' });
  const { data: escaped } = await db.from('users').select('tag').ilike('tag', 'a\\_b');
  assert.deepEqual(escaped.map((r) => r.tag), ['a_b']);
  const digest = (await import('node:crypto')).createHash('sha256').update(anna.password).digest('hex');
  const { data: signIn } = await db.from('users').select('*').eq('tag', 'anna').eq('password_hash', digest).maybeSingle();
  assert.equal(signIn.id, anna.id);
  assert.equal('password_hash' in signIn, false);
  const { data: pinned, error } = await anna.client.from('messages').select('id,pinned_at').eq('room_id', room)
    .order('pinned_at', { ascending: true, nullsFirst: false }).limit(2);
  assert.equal(error, null);
  assert.equal(pinned.length, 2);
});

test('inserts return id; an array insert with the or filter of blocks deletes both', async () => {
  const db = anna.client;
  const { data: sent, error } = await db.from('messages')
    .insert({ room_id: room, profile_id: anna.id, encrypted_content: 'x', created_at: '2030-01-02T03:04:05.000' })
    .select('id').single();
  assert.equal(error, null);
  assert.match(sent.id, /^[0-9a-f-]{36}$/);
  const { data: back } = await db.from('messages').select('created_at').eq('id', sent.id).single();
  assert.equal(back.created_at, '2030-01-02T03:04:05');
  const at = '2030-01-02T03:04:05.123456';
  const ins = await db.from('blocks').insert([
    { blocker_id: anna.id, blocked_id: boris.id, created_at: at },
    { blocker_id: boris.id, blocked_id: anna.id, created_at: at }]);
  assert.equal(ins.error, null);
  assert.equal(ins.status, 201);
  const { data: rows } = await db.from('blocks').select('*').eq('blocker_id', boris.id).eq('blocked_id', anna.id).limit(1);
  assert.equal(rows[0].created_at, at);
  const A = anna.id, B = boris.id;
  const del = await boris.client.from('blocks').delete()
    .or(`and(blocker_id.eq.${A},blocked_id.eq.${B}),and(blocker_id.eq.${B},blocked_id.eq.${A})`);
  assert.equal(del.error, null);
  const { data: left } = await db.from('blocks').select('*');
  assert.deepEqual(left, []);
});

test('bad input gets the hosted error and changes nothing', async () => {
  const db = anna.client;
  const cases = [
    [db.from('nope').select('*'), 'PGRST205'],
    [db.from('users').select('nope'), '42703'],
    [db.from('users').select('id').eq('nope', 1), '42703'],
    [db.from('users').select('id').or('tag.eq.a,broken'), 'PGRST100'],
    [db.from('messages').insert({ room_id: room, profile_id: anna.id, nope: 1 }), 'PGRST204'],
    [db.from('messages').insert({ room_id: room, profile_id: boris.id, encrypted_content: 'forged' }), '42501'],
    [db.from('messages').insert({ room_id: 'elsewhere', profile_id: anna.id }), '42501'],
    [db.from('users').insert({ tag: 'x9', email: 'someone@else' }), '42501'],
    [db.from('messages').delete(), '21000'],
  ];
  for (const [query, code] of cases) {
    const { error } = await query;
    assert.equal(error?.code, code, JSON.stringify(error));
  }
  const { data } = await db.from('users').select('name').eq('tag', 'boris').single();
  assert.equal(data.name, 'Name boris');
  const forged = await db.from('messages').select('id').eq('encrypted_content', 'forged');
  assert.deepEqual(forged.data, []);
  const anon = await s.client().from('messages').insert({ room_id: room, profile_id: anna.id });
  assert.equal(anon.status, 401);
  const badKey = await fetch(`${s.url}/rest/v1/users`, { headers: { apikey: 'wrong' } });
  assert.equal(badKey.status, 401);
});

test('a session may give a row without e-mail only its own address', async () => {
  const [row] = await s.admin('POST', 'rows/users', [{ tag: 'noemail', name: 'N' }]);
  const other = await anna.client.from('users').update({ email: 'someone@else.test' }).eq('id', row.id);
  assert.equal(other.error.code, '42501');
  const fresh = await s.client().auth.signUp({ email: 'noemail@test.local', password: 'secret12' });
  assert.equal(fresh.error, null);
  const c = s.client();
  await c.auth.signInWithPassword({ email: 'noemail@test.local', password: 'secret12' });
  const own = await c.from('users').update({ email: 'noemail@test.local' }).eq('tag', 'noemail').select('email').single();
  assert.equal(own.error, null);
  assert.equal(own.data.email, 'noemail@test.local');
});

test('rows outside the rules are skipped without an error; a broken new row is refused', async () => {
  const db = anna.client;
  const [theirs] = await s.admin('POST', 'messages', { room_id: room, profile_id: boris.id, rows: [{ text: 'boris' }] }).then((r) => r.ids);
  const renamed = await db.from('rooms').update({ name: 'pwned' }).not('id', 'is', null);
  assert.equal(renamed.error, null);
  assert.equal(renamed.status, 204);
  const gone = await db.from('rooms').delete().not('id', 'is', null).select('id');
  assert.deepEqual(gone.data, []);
  const rewritten = await db.from('messages').update({ encrypted_content: 'forged' }).eq('id', theirs).select('id');
  assert.equal(rewritten.error, null);
  assert.deepEqual(rewritten.data, []);
  const hijacked = await db.from('users').update({ name: 'hijacked' }).eq('tag', 'boris').select('id');
  assert.deepEqual(hijacked.data, []);
  const taken = await db.from('messages').update({ profile_id: anna.id }).eq('id', theirs);
  assert.equal(taken.error, null); // not anna's to change at all
  const handed = await db.from('messages').update({ profile_id: boris.id }).eq('room_id', room).eq('profile_id', anna.id);
  assert.equal(handed.error.code, '42501');
  const owner = await db.from('users').update({ role: 'owner' }).eq('id', anna.id);
  assert.equal(owner.error.code, '42501');
  const pinned = await db.from('messages').update({ is_pinned: true }).eq('id', theirs).select('id').single();
  assert.equal(pinned.error, null);

  const rows = await s.admin('GET', `rows/messages?id=eq.${theirs}`);
  assert.equal(rows[0].encrypted_content === 'forged', false);
  assert.equal(rows[0].profile_id, boris.id);
  assert.equal(rows[0].is_pinned, true);
  assert.equal((await s.admin('GET', 'rows/rooms')).length, 2);
  assert.equal((await s.admin('GET', `rows/users?id=eq.${anna.id}`))[0].role, null);
});

test('single() on a write of other than one row answers 406 and keeps nothing', async () => {
  const row = { room_id: group, profile_id: anna.id, encrypted_content: 'twice' };
  const two = await anna.client.from('messages').insert([row, row]).select('id').single();
  assert.equal(two.status, 406);
  assert.equal(two.error.code, 'PGRST116');
  assert.deepEqual(await s.admin('GET', 'rows/messages?encrypted_content=eq.twice'), []);
});

test('the digest column answers only the sign-in lookup', async () => {
  const db = s.client();
  for (const query of [db.from('users').select('id').like('password_hash', 'a*'),
    db.from('users').select('id').eq('tag', 'anna').gt('password_hash', '8'),
    db.from('users').select('id').eq('password_hash', 'x'),
    db.from('users').select('id').or('password_hash.like.a*,tag.eq.x'),
    db.from('users').select('id').eq('tag', 'anna').order('password_hash')]) {
    const { error, status } = await query;
    assert.equal(error?.code, '42501');
    assert.equal(status, 401);
  }
  const log = await s.admin('GET', 'requests');
  assert.ok(log.every((r) => !/password_hash=[a-z]+\.(?!<hidden>)/.test(r.query)), JSON.stringify(log.slice(-5)));
});

test('orders put nulls where asked, in both directions, with and without a cursor', async () => {
  const author = await s.user('nulls');
  const r = (await s.admin('POST', 'rooms', { type: 'group', name: 'Nulls', participants: [author.id] })).id;
  const at = (sec) => `2030-01-01T00:00:0${sec}`;
  await s.admin('POST', 'messages', { room_id: r, profile_id: author.id, rows: [
    { text: 'n1' }, { text: 'p1', pinned_at: at(1) }, { text: 'p3', pinned_at: at(3) }, { text: 'p2', pinned_at: at(2) }] });
  const db = author.client;
  const values = async (q) => {
    const { data, error } = await q;
    assert.equal(error, null);
    return data.map((row) => row.pinned_at);
  };
  const cases = [
    [{ ascending: true }, [at(1), at(2), at(3), null]],
    [{ ascending: true, nullsFirst: true }, [null, at(1), at(2), at(3)]],
    [{ ascending: false }, [null, at(3), at(2), at(1)]],
    [{ ascending: false, nullsFirst: false }, [at(3), at(2), at(1), null]],
  ];
  for (const [options, expected] of cases) {
    const all = db.from('messages').select('pinned_at').eq('room_id', r).order('pinned_at', options);
    assert.deepEqual(await values(all), expected, JSON.stringify(options));
    const older = db.from('messages').select('pinned_at').eq('room_id', r).lt('pinned_at', at(3)).order('pinned_at', options);
    assert.deepEqual(await values(older), expected.filter((v) => v !== null && v < at(3)), JSON.stringify(options));
  }
});
