-- The tables of Nelvik as the app reads and writes them. Ids are texts the server makes;
-- times are wall-clock texts without a zone, kept as timestamp without time zone.

create extension if not exists pgcrypto with schema extensions;

-- What only the server reads: password digests, the message cipher key, the helpers of the
-- row rules. The REST layer does not serve this schema.
create schema if not exists private;
revoke all on schema private from public;

create table public.users (
  id text primary key,
  tag text unique,
  name text,
  email text,
  phone text,
  password_hash text, -- retyped to public.password_digest below
  invite_code text unique,
  role text,
  bio text,
  birth_date text,
  avatar_url text,
  status text,
  created_at timestamp
);

create table public.rooms (
  id text primary key,
  type text,
  name text,
  description text,
  tag text,
  avatar_url text,
  created_at timestamp default localtimestamp,
  updated_at timestamp default localtimestamp
);

create table public.room_participants (
  id text primary key,
  room_id text not null references public.rooms (id) on delete cascade,
  profile_id text not null references public.users (id) on delete cascade,
  created_at timestamp default localtimestamp,
  unique (room_id, profile_id)
);

create table public.messages (
  id text primary key,
  room_id text not null references public.rooms (id) on delete cascade,
  -- A user who deletes their row leaves their messages behind with the sender copies.
  profile_id text references public.users (id) on delete set null,
  encrypted_content text,
  encrypted_content_type text,
  created_at timestamp,
  updated_at timestamp,
  sender_name text,
  sender_tag text,
  sender_avatar text,
  reply_to_id text, -- the replied message may be deleted later; the quote stays
  reply_to_content text,
  reply_to_sender text,
  is_voice boolean default false,
  voice_url text,
  voice_duration bigint,
  is_image boolean default false,
  image_caption text,
  is_file boolean default false,
  file_name text,
  file_url text,
  file_size bigint,
  file_mime_type text,
  is_edited boolean default false,
  is_deleted boolean default false,
  is_pinned boolean default false,
  pinned_at timestamp
);

create table public.pinned_messages_history (
  id text primary key,
  room_id text references public.rooms (id) on delete cascade,
  -- Clearing a history deletes pinned messages too; their log goes with them.
  message_id text references public.messages (id) on delete cascade,
  pinned_by text references public.users (id) on delete set null,
  pinned_at timestamp,
  unpinned_at timestamp
);

create table public.blocks (
  id text primary key,
  blocker_id text not null references public.users (id) on delete cascade,
  blocked_id text not null references public.users (id) on delete cascade,
  created_at timestamp
);

create table public.gifts (
  id text primary key,
  emoji text,
  name text,
  price bigint,
  created_at timestamp default localtimestamp
);

create table public.user_gifts (
  id text primary key,
  user_id text not null references public.users (id) on delete cascade,
  from_user_id text references public.users (id) on delete set null,
  gift_id text references public.gifts (id) on delete cascade,
  created_at timestamp default localtimestamp
);

-- The app's lookups.
-- A room's page: room_id=eq, created_at=lt.<cursor>, order=created_at.desc.nullslast.
create index messages_room_page on public.messages (room_id, created_at desc nulls last);
-- A room's newest row for the chat list: order=created_at.desc (nulls first), limit 1; the
-- same index read backwards.
create index messages_room_newest on public.messages (room_id, created_at);
-- The pinned list: room_id=eq, is_pinned=eq.true, order=pinned_at.asc.nullslast.
create index messages_room_pinned on public.messages (room_id, pinned_at) where is_pinned;
-- The count of a user's own messages on the profile page.
create index messages_author on public.messages (profile_id);
-- A user's rooms (profile_id=eq) and a room's members (room_id=eq, the unique key).
create index room_participants_profile on public.room_participants (profile_id, room_id);
create index pinned_messages_history_message on public.pinned_messages_history (message_id);
create index pinned_messages_history_room on public.pinned_messages_history (room_id);
create index blocks_pair on public.blocks (blocker_id, blocked_id);
create index blocks_blocked on public.blocks (blocked_id);
create index user_gifts_receiver on public.user_gifts (user_id, created_at desc);
-- The row rules find a session's users rows by address, case-insensitively.
create index users_email_lower on public.users (lower(email));
