// The app's query shapes made with the official client, in the order of
// tests/backend/official_shapes_test.cpp, which runs the same shapes with our client and
// compares the two through the dev server's request log.
//
//   node app_shapes.mjs '{"url":...,"key":...,"email":...,"password":...,"ids":{...}}'
import { createClient } from '@supabase/supabase-js';
import WebSocket from 'ws';

const { url, key, email, password, ids } = JSON.parse(process.argv[2]);
const db = createClient(url, key, {
  auth: { persistSession: false, autoRefreshToken: false },
  realtime: { transport: WebSocket },
});
const { error: signInError } = await db.auth.signInWithPassword({ email, password });
if (signInError) throw signInError;

const at = '2030-01-01T00:00:00.000';
const either = `and(blocker_id.eq.${ids.anna},blocked_id.eq.${ids.boris}),and(blocker_id.eq.${ids.boris},blocked_id.eq.${ids.anna})`;
const shapes = [
  () => db.from('users').select('*').eq('tag', 'anna').maybeSingle(),
  () => db.from('users').select('*').eq('tag', 'anna').eq('password_hash', ids.digest).maybeSingle(),
  () => db.from('users').select('id').ilike('email', 'anna\\_x@nelvik.test').limit(1),
  () => db.from('users').select('name, tag, avatar_url').eq('id', ids.anna).maybeSingle(),
  () => db.from('users').select('id, name, tag, avatar_url, status, phone').eq('id', ids.boris).maybeSingle(),
  () => db.from('users').select('role').eq('id', ids.boris).maybeSingle(),
  () => db.from('users').update({ status: 'online' }).eq('id', ids.anna),
  () => db.from('messages').select('*,profiles:profile_id(id,name,tag,avatar_url)').eq('room_id', ids.room)
    .lt('created_at', at).order('created_at', { ascending: false, nullsFirst: false }).limit(20),
  () => db.from('room_participants').select('room_id,rooms!inner(id,name,type,created_at,updated_at,avatar_url)')
    .eq('profile_id', ids.anna),
  () => db.from('room_participants').select('profile_id').eq('room_id', ids.room).neq('profile_id', ids.anna).maybeSingle(),
  () => db.from('messages').insert({ room_id: ids.room, profile_id: ids.anna, encrypted_content: 'x', created_at: at })
    .select('id').single(),
  () => db.from('messages').update({ is_edited: true, updated_at: at, encrypted_content: 'y' }).eq('id', ids.message).select('id'),
  () => db.from('messages').update({ is_pinned: true, pinned_at: at }).eq('id', ids.message).select('id'),
  () => db.from('pinned_messages_history').insert({ room_id: ids.room, message_id: ids.message, pinned_by: ids.anna, pinned_at: at }),
  () => db.from('pinned_messages_history').update({ unpinned_at: at }).eq('message_id', ids.message),
  () => db.from('messages').delete().eq('id', ids.message).select('id'),
  () => db.from('blocks').insert([{ blocker_id: ids.anna, blocked_id: ids.boris, created_at: at },
    { blocker_id: ids.boris, blocked_id: ids.anna, created_at: at }]),
  () => db.from('blocks').select('*').eq('blocker_id', ids.anna).eq('blocked_id', ids.boris).maybeSingle(),
  () => db.from('blocks').delete().or(either),
  () => db.from('blocks').insert([{ blocker_id: ids.anna, blocked_id: ids.boris, created_at: at },
    { blocker_id: ids.boris, blocked_id: ids.anna, created_at: at }]).select('*'),
  () => db.from('blocks').delete().or(either).select('*'),
  () => db.from('user_gifts').select('*,gift:gifts(*),from_user:users!from_user_id(name,tag)').eq('user_id', ids.anna)
    .order('created_at', { ascending: false }),
  () => db.from('messages').delete().eq('room_id', ids.room),
];
for (const [i, shape] of shapes.entries()) {
  const { error } = await shape();
  if (error) throw new Error(`shape ${i}: ${JSON.stringify(error)}`);
}
