// The same requests as bench_backend_client.cpp, made by the official JavaScript client.
// Usage: node js_client_bench.mjs <config.json>, then one call name per line on stdin.
import { createRequire } from 'node:module';
import { createInterface } from 'node:readline';
import { readFileSync } from 'node:fs';
import { join } from 'node:path';

const config = JSON.parse(readFileSync(process.argv[2], 'utf8'));
const require = createRequire(join(config.conformanceDir, 'package.json'));
const { createClient } = require('@supabase/supabase-js');
const ws = require('ws');

const db = createClient(config.url, config.key, {
  auth: { persistSession: false, autoRefreshToken: false, detectSessionInUrl: false },
  realtime: { transport: ws },
});
const { error: signInError } = await db.auth.signInWithPassword({ email: config.email, password: config.password });
if (signInError) throw signInError;

function check({ error, data }) {
  if (error) throw new Error(error.message);
  return data;
}

async function page() {
  check(await db.from('messages').select('*,profiles:profile_id(id,name,tag,avatar_url)')
    .eq('room_id', config.roomId).order('created_at', { ascending: false, nullsFirst: false }).limit(20));
}

async function chatList() {
  const rows = check(await db.from('room_participants')
    .select('room_id,rooms!inner(id,name,type,created_at,updated_at,avatar_url)').eq('profile_id', config.userId));
  for (const row of rows) {
    const roomId = row.rooms.id;
    check(await db.from('messages').select('*').eq('room_id', roomId).order('created_at', { ascending: false }).limit(1));
    if (row.rooms.type === 'direct') {
      const other = check(await db.from('room_participants').select('profile_id')
        .eq('room_id', roomId).neq('profile_id', config.userId).maybeSingle());
      if (other) check(await db.from('users').select('id, tag, name, avatar_url').eq('id', other.profile_id).maybeSingle());
    }
  }
}

// One timed call per input line ("page" or "chatList"), so the caller can alternate the two
// clients' runs; each answer is the call's time in milliseconds on a line of its own.
const calls = { page, chatList };
const lines = createInterface({ input: process.stdin });
process.stdout.write('ready\n');
for await (const line of lines) {
  const fn = calls[line.trim()];
  if (!fn) break;
  const start = process.hrtime.bigint();
  await fn();
  process.stdout.write(`${Number(process.hrtime.bigint() - start) / 1e6}\n`);
}
process.exit(0);
