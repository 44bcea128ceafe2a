// Starts build/bin/nelvik-devserver on a free port with a temporary database and gives the
// client settings and an admin helper.
import { spawn } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { createClient } from '@supabase/supabase-js';
import WebSocket from 'ws';

export async function startServer(extraArgs = []) {
  const buildDir = process.env.NELVIK_BUILD_DIR;
  if (!buildDir) throw new Error('NELVIK_BUILD_DIR is not set');
  const dir = mkdtempSync(join(process.env.NELVIK_TEST_TMP || tmpdir(), 'conformance-'));
  const configPath = join(dir, 'client.conf');
  const keyPath = join(dir, 'service.key');
  const child = spawn(join(buildDir, 'bin', 'nelvik-devserver'),
    ['--db', join(dir, 'db.sqlite'), '--port', '0', '--password-cost', '1',
      '--write-client-config', configPath, '--service-key-file', keyPath, ...extraArgs],
    { stdio: ['ignore', 'pipe', 'inherit'] });
  const url = await new Promise((resolve, reject) => {
    let out = '';
    const timer = setTimeout(() => reject(new Error('devserver did not start')), 15000);
    child.stdout.on('data', (chunk) => {
      out += chunk;
      const m = out.match(/^nelvik-devserver listening on (http:\/\/127\.0\.0\.1:\d+)$/m);
      if (m) { clearTimeout(timer); resolve(m[1]); }
    });
    child.on('exit', (code) => reject(new Error(`devserver exited with ${code}`)));
  });
  const config = Object.fromEntries(readFileSync(configPath, 'utf8').split('\n')
    .map((l) => l.match(/^(\w+)=(.*)$/)).filter(Boolean)
    .map(([, k, v]) => [k, v.replace(/^"(.*)"$/, '$1')]));
  const serviceKey = readFileSync(keyPath, 'utf8').trim();

  const admin = async (method, path, body) => {
    const res = await fetch(`${url}/admin/v1/${path}`, {
      method,
      headers: { Authorization: `Bearer ${serviceKey}`, 'Content-Type': 'application/json' },
      body: body === undefined ? undefined : JSON.stringify(body),
    });
    const text = await res.text();
    if (!res.ok) throw new Error(`admin ${method} ${path}: ${res.status} ${text}`);
    return text ? JSON.parse(text) : null;
  };
  const client = ({ vsn = '1.0.0' } = {}) => createClient(url, config.publishable_key, {
    auth: { persistSession: false, autoRefreshToken: false },
    realtime: { transport: WebSocket, vsn },
  });
  // A user with an auth account and a users row; returns its ids and a signed-in client.
  const user = async (tag, extra = {}) => {
    const password = `pw-${tag}-123`;
    const made = await admin('POST', 'users', { tag, password, name: `Name ${tag}`, columns: extra });
    const c = client();
    const { error } = await c.auth.signInWithPassword({ email: made.email, password });
    if (error) throw error;
    return { ...made, password, client: c };
  };
  const stop = async () => {
    child.kill('SIGTERM');
    await new Promise((r) => child.once('exit', r));
    rmSync(dir, { recursive: true, force: true });
  };
  return { url, config, serviceKey, admin, client, user, stop };
}
