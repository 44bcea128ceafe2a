import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { startServer } from './server.mjs';

let s;
before(async () => { s = await startServer(); });
after(async () => s && s.stop());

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
  const reuse = await s.client().auth.refreshSession({ refresh_token: oldRefresh });
  assert.ok(reuse.error);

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
