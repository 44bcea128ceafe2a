import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { startServer } from './server.mjs';

// This server revokes at once: any reuse of a rotated refresh token counts as late.
let s;
before(async () => { s = await startServer(['--refresh-reuse', '0']); });
after(async () => s && s.stop());

const refresh = (server, token) => fetch(`${server.url}/auth/v1/token?grant_type=refresh_token`, {
  method: 'POST',
  headers: { apikey: server.config.publishable_key, 'Content-Type': 'application/json' },
  body: JSON.stringify({ refresh_token: token }),
});

test('sign-up, sign-in, refresh with rotation, user, sign-out', async () => {
  const c = s.client();
  const up = await c.auth.signUp({ email: 'New@Example.test', password: 'secret12' });
  assert.equal(up.error, null);
  assert.equal(up.data.user.email, 'new@example.test');
  assert.ok(up.data.session.access_token);

  const again = await s.client().auth.signUp({ email: 'new@example.test', password: 'secret12' });
  assert.equal(again.error.code, 'user_already_exists');
  const weak = await s.client().auth.signUp({ email: 'weak@example.test', password: '123' });
  assert.equal(weak.error.code, 'weak_password');
  const wrong = await s.client().auth.signInWithPassword({ email: 'new@example.test', password: 'nope1234' });
  assert.equal(wrong.error.code, 'invalid_credentials');
  assert.equal(wrong.error.message, 'Invalid login credentials');

  const inn = await c.auth.signInWithPassword({ email: 'new@example.test', password: 'secret12' });
  assert.equal(inn.error, null);
  const oldRefresh = inn.data.session.refresh_token;
  const refreshed = await c.auth.refreshSession();
  assert.equal(refreshed.error, null);
  assert.notEqual(refreshed.data.session.refresh_token, oldRefresh);
  // Used again after the reuse window, the old token counts as stolen: no token of its
  // session refreshes any more, the one just issued included.
  const reuse = await s.client().auth.refreshSession({ refresh_token: oldRefresh });
  assert.equal(reuse.error.code, 'refresh_token_already_used');
  const current = await refresh(s, refreshed.data.session.refresh_token);
  assert.equal(current.status, 400);

  const me = await c.auth.getUser();
  assert.equal(me.data.user.email, 'new@example.test');
  const token = refreshed.data.session.access_token;
  const out = await c.auth.signOut();
  assert.equal(out.error, null);
  const after = await fetch(`${s.url}/auth/v1/user`, { headers: { apikey: s.config.publishable_key, Authorization: `Bearer ${token}` } });
  assert.equal(after.status, 403);
});

test('an expired access token is refused with the hosted error', async () => {
  await s.admin('POST', 'users', { tag: 'old', password: 'secret12', name: 'Old' });
  const { access_token } = await s.admin('POST', 'expired-token', { email: `old@${s.config.mail_domain}` });
  const res = await fetch(`${s.url}/rest/v1/users?select=id`, {
    method: 'PATCH',
    headers: { apikey: s.config.publishable_key, Authorization: `Bearer ${access_token}`, 'Content-Type': 'application/json' },
    body: JSON.stringify({ name: 'x' }),
  });
  assert.equal(res.status, 401);
  assert.equal((await res.json()).code, 'PGRST303');
});

test('two refreshes racing with one token both succeed within the reuse window', async () => {
  const windowed = await startServer();
  try {
    await windowed.admin('POST', 'users', { tag: 'racer', password: 'secret12', name: 'R' });
    const c = windowed.client();
    const { data } = await c.auth.signInWithPassword({ email: `racer@${windowed.config.mail_domain}`, password: 'secret12' });
    const token = data.session.refresh_token;
    const answers = await Promise.all([refresh(windowed, token), refresh(windowed, token)]);
    assert.deepEqual(answers.map((a) => a.status), [200, 200]);
    const sessions = await Promise.all(answers.map((a) => a.json()));
    for (const next of sessions) assert.equal((await refresh(windowed, next.refresh_token)).status, 200);
  } finally {
    await windowed.stop();
  }
});

test('auth errors take the shape of the API version the client names', async () => {
  const signIn = (headers) => fetch(`${s.url}/auth/v1/token?grant_type=password`, {
    method: 'POST',
    headers: { apikey: s.config.publishable_key, 'Content-Type': 'application/json', ...headers },
    body: JSON.stringify({ email: 'nobody@example.test', password: 'wrong123' }),
  });
  const newer = await signIn({ 'X-Supabase-Api-Version': '2024-01-01' });
  assert.equal(newer.status, 400);
  assert.equal(newer.headers.get('x-supabase-api-version'), '2024-01-01');
  assert.deepEqual(await newer.json(), { code: 'invalid_credentials', msg: 'Invalid login credentials' });
  const legacy = await signIn({});
  assert.deepEqual(await legacy.json(), { code: 400, error_code: 'invalid_credentials', msg: 'Invalid login credentials' });
  // The official client names the version and reads the newer shape.
  const { error } = await s.client().auth.signInWithPassword({ email: 'nobody@example.test', password: 'wrong123' });
  assert.equal(error.code, 'invalid_credentials');
});

test('with e-mail confirmation a sign-up waits for the admin side', async () => {
  const confirming = await startServer(['--confirm-email']);
  try {
    const c = confirming.client();
    const email = 'wait@example.test';
    const up = await c.auth.signUp({ email, password: 'secret12' });
    assert.equal(up.error, null);
    assert.equal(up.data.session, null);
    assert.equal(up.data.user.email, email);
    assert.equal(up.data.user.email_confirmed_at, null);
    const early = await c.auth.signInWithPassword({ email, password: 'secret12' });
    assert.equal(early.error.code, 'email_not_confirmed');
    const wrong = await c.auth.signInWithPassword({ email, password: 'other123' });
    assert.equal(wrong.error.code, 'invalid_credentials');
    // A second sign-up tells nothing: the same waiting user comes back.
    const twice = await confirming.client().auth.signUp({ email, password: 'secret12' });
    assert.equal(twice.error, null);
    assert.equal(twice.data.user.id, up.data.user.id);

    await confirming.admin('POST', 'confirm', { email });
    const inn = await c.auth.signInWithPassword({ email, password: 'secret12' });
    assert.equal(inn.error, null);
    assert.ok(inn.data.session.access_token);
    // Once confirmed, a sign-up of the address gets a stand-in user without identities.
    const taken = await confirming.client().auth.signUp({ email, password: 'secret12' });
    assert.equal(taken.error, null);
    assert.equal(taken.data.session, null);
    assert.deepEqual(taken.data.user.identities, []);
    assert.notEqual(taken.data.user.id, up.data.user.id);
  } finally {
    await confirming.stop();
  }
});
