-- The tables, keys and embeds the app relies on, row-level security on every table, the
-- indexes its queries walk, the buckets, and the realtime publication.
begin;
\ir ../fixture.sql
select plan(31);

select tables_are('public',
  array['users', 'rooms', 'room_participants', 'messages', 'pinned_messages_history', 'blocks', 'gifts', 'user_gifts'],
  'the eight tables of the app');

select columns_are('public', 'users',
  array['id', 'tag', 'name', 'email', 'phone', 'password_hash', 'invite_code', 'role', 'bio', 'birth_date',
        'avatar_url', 'status', 'created_at']);
select columns_are('public', 'messages',
  array['id', 'room_id', 'profile_id', 'encrypted_content', 'encrypted_content_type', 'created_at', 'updated_at',
        'sender_name', 'sender_tag', 'sender_avatar', 'reply_to_id', 'reply_to_content', 'reply_to_sender',
        'is_voice', 'voice_url', 'voice_duration', 'is_image', 'image_caption', 'is_file', 'file_name', 'file_url',
        'file_size', 'file_mime_type', 'is_edited', 'is_deleted', 'is_pinned', 'pinned_at']);
select columns_are('public', 'rooms',
  array['id', 'type', 'name', 'description', 'tag', 'avatar_url', 'created_at', 'updated_at']);
select columns_are('public', 'pinned_messages_history',
  array['id', 'room_id', 'message_id', 'pinned_by', 'pinned_at', 'unpinned_at']);
select columns_are('public', 'blocks', array['id', 'blocker_id', 'blocked_id', 'created_at']);
select columns_are('public', 'user_gifts', array['id', 'user_id', 'from_user_id', 'gift_id', 'created_at']);

-- Types as the app sends and reads them: text ids, wall-clock times, JSON booleans and numbers.
select col_type_is('public', 'messages', 'created_at', 'timestamp without time zone', 'times carry no zone');
select col_type_is('public', 'messages', 'is_pinned', 'boolean', 'flags are booleans');
select col_type_is('public', 'messages', 'file_size', 'bigint', 'a file size fits any file');
select col_default_is('public', 'messages', 'is_deleted', 'false', 'flags default to false');
select col_is_unique('public', 'users', array['tag'], 'one row per tag');
select col_is_unique('public', 'users', array['invite_code'], 'one row per invite code');

-- The foreign keys behind the embeds (profiles:profile_id, rooms!inner, users!inner,
-- gift:gifts, from_user:users!from_user_id).
select fk_ok('public', 'messages', 'profile_id', 'public', 'users', 'id');
select fk_ok('public', 'room_participants', 'room_id', 'public', 'rooms', 'id');
select fk_ok('public', 'room_participants', 'profile_id', 'public', 'users', 'id');
select fk_ok('public', 'user_gifts', 'gift_id', 'public', 'gifts', 'id');
select fk_ok('public', 'user_gifts', 'from_user_id', 'public', 'users', 'id');

select is(
  (select array_agg(relname::text order by relname) from pg_class
   where relnamespace = 'public'::regnamespace and relkind = 'r' and not relrowsecurity),
  null, 'row-level security is on for every table');

-- Deleting what others point at: clearing a history with pinned messages, a user leaving.
select lives_ok($$
  insert into public.pinned_messages_history (room_id, message_id, pinned_by) values ('r-direct', 'm-anna', 'u-anna');
  delete from public.messages where room_id = 'r-direct';
$$, 'a room''s messages go with their pin history');
select results_eq($$ select count(*)::int from public.pinned_messages_history $$, $$ values (0) $$,
  'no pin history is left of deleted messages');

-- The app's queries walk their indexes (sequential scans off, as on a table of any size).
set local enable_seqscan = off;
create function pg_temp.plan_of(q text) returns text language plpgsql as $$
declare line text; out text := '';
begin
  for line in execute 'explain ' || q loop out := out || line || E'\n'; end loop;
  return out;
end $$;
select matches(pg_temp.plan_of($$ select * from public.messages where room_id = 'r-group'
  and created_at < '2026-01-01T10:00:00' order by created_at desc nulls last limit 50 $$),
  'messages_room_page', 'a page walks the page index');
select unalike(pg_temp.plan_of($$ select * from public.messages where room_id = 'r-group'
  order by created_at desc nulls last limit 50 $$), '%Sort%', 'a page needs no sort');
select matches(pg_temp.plan_of($$ select * from public.messages where room_id = 'r-group'
  order by created_at desc limit 1 $$), 'messages_room_newest', 'the newest row walks the room index backwards');
select matches(pg_temp.plan_of($$ select * from public.messages where room_id = 'r-group' and is_pinned = true
  order by pinned_at asc nulls last $$), 'messages_room_pinned', 'the pinned list walks the pinned index');
select matches(pg_temp.plan_of($$ select room_id from public.room_participants where profile_id = 'u-anna' $$),
  'room_participants_profile', 'a user''s rooms come from an index');
select matches(pg_temp.plan_of($$ select * from public.blocks where blocker_id = 'u-anna' and blocked_id = 'u-boris' $$),
  'blocks_pair', 'a block is looked up by its pair');

-- Storage and realtime.
select results_eq($$ select id, public from storage.buckets order by id $$,
  $$ values ('avatars'::text, true), ('chat_files', true), ('chat_media', true), ('voice_messages', true) $$,
  'the four public buckets');
select results_eq($$ select tablename::text collate "default" from pg_publication_tables where pubname = 'supabase_realtime'
  and schemaname = 'public' order by 1 $$,
  $$ values ('messages'::text), ('users') $$,
  'realtime follows messages and users');
select results_eq($$ select relname::text collate "default", relreplident::text from pg_class
  where oid in ('public.messages'::regclass, 'public.users'::regclass) order by 1 $$,
  $$ values ('messages'::text, 'f'::text), ('users', 'f') $$,
  'their updates carry the whole previous row');
select is_empty($$ select p.proname from pg_proc p where p.pronamespace = 'public'::regnamespace $$,
  'no function of ours is reachable as an RPC');

select * from finish();
rollback;
