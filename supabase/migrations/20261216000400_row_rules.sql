-- Row-level security on every table. A session (a request with a user's access token) acts
-- as the users rows whose email equals the token's email, compared case-insensitively;
-- requests with the publishable key alone are the role anon. A write that no rule allows is
-- denied: an insert, or an update whose new row breaks a rule, fails with 42501; an update or
-- delete passes over the rows outside the rules.

grant usage on schema private to anon, authenticated, service_role;
revoke execute on all functions in schema private from public;

create function private.session_email() returns text
language sql stable
set search_path = ''
as $$
  select nullif(lower(auth.jwt() ->> 'email'), '')
$$;

-- The helpers read the tables as their owner, so a rule may ask about rows that the caller's
-- own rules would hide (and a rule on room_participants may ask about room_participants).
create function private.is_own_user(user_id text) returns boolean
language sql stable security definer
set search_path = ''
as $$
  select exists (select 1 from public.users u
                 where u.id = user_id and lower(u.email) = private.session_email())
$$;

create function private.participates(room text) returns boolean
language sql stable security definer
set search_path = ''
as $$
  select exists (select 1 from public.room_participants p join public.users u on u.id = p.profile_id
                 where p.room_id = room and lower(u.email) = private.session_email())
$$;

-- A room without a type counts as direct, as the chat list reads it.
create function private.shares_direct_room(other_user text) returns boolean
language sql stable security definer
set search_path = ''
as $$
  select exists (select 1 from public.room_participants mine
                   join public.users u on u.id = mine.profile_id
                   join public.room_participants theirs on theirs.room_id = mine.room_id
                   join public.rooms r on r.id = mine.room_id
                 where lower(u.email) = private.session_email() and theirs.profile_id = other_user
                   and coalesce(r.type, '') in ('', 'direct'))
$$;

-- One direction of a block: the session's user on one side, someone it shares a direct room
-- with on the other. Both directions go in one request, and either person lifts them.
create function private.may_write_block(blocker text, blocked text) returns boolean
language sql stable
set search_path = ''
as $$
  select blocker <> blocked
     and ((private.is_own_user(blocker) and private.shares_direct_room(blocked))
          or (private.is_own_user(blocked) and private.shares_direct_room(blocker)))
$$;

-- A direct room whose two people have a block between them takes no new messages.
create function private.is_blocked_direct_room(room text) returns boolean
language sql stable security definer
set search_path = ''
as $$
  select exists (select 1 from public.rooms r
                   join public.room_participants a on a.room_id = r.id
                   join public.room_participants b on b.room_id = r.id
                   join public.blocks k on k.blocker_id = a.profile_id and k.blocked_id = b.profile_id
                 where r.id = room and coalesce(r.type, '') in ('', 'direct'))
$$;

grant execute on function private.session_email(), private.is_own_user(text), private.participates(text),
  private.shares_direct_room(text), private.may_write_block(text, text), private.is_blocked_direct_room(text),
  private.password_digest_matches(public.password_digest, public.password_digest), private.is_api_client(),
  private.refuse(text, text), private.quote_of(text, boolean), private.decrypt_payload(text)
  to anon, authenticated, service_role;

-- Table privileges: the hosted project grants everything on new tables to the API roles;
-- the rules below are the whole of what they may do.
revoke all on public.users, public.rooms, public.room_participants, public.messages,
  public.pinned_messages_history, public.blocks, public.gifts, public.user_gifts
  from anon, authenticated;
grant select on public.users, public.rooms, public.room_participants, public.messages,
  public.pinned_messages_history, public.blocks, public.gifts, public.user_gifts
  to anon, authenticated;
-- Sessions may try every write; a table without a rule for it takes none (an insert fails, an
-- update or delete changes nothing), as the dev server answers.
grant insert, update, delete on public.users, public.rooms, public.room_participants, public.messages,
  public.pinned_messages_history, public.blocks, public.gifts, public.user_gifts
  to authenticated;
grant all on public.users, public.rooms, public.room_participants, public.messages,
  public.pinned_messages_history, public.blocks, public.gifts, public.user_gifts
  to service_role;

alter table public.users enable row level security;
alter table public.rooms enable row level security;
alter table public.room_participants enable row level security;
alter table public.messages enable row level security;
alter table public.pinned_messages_history enable row level security;
alter table public.blocks enable row level security;
alter table public.gifts enable row level security;
alter table public.user_gifts enable row level security;

-- users: open to read (tag screen, sign-in, registration, profiles; the digest column holds
-- only a reference). A session writes a row with its own address, changes or deletes its own
-- row, and may give a row without an address its own one (the sign-in fills it in).
create policy users_read on public.users for select to anon, authenticated using (true);
create policy users_insert_own on public.users for insert to authenticated
  with check (lower(email) = private.session_email());
create policy users_update_own on public.users for update to authenticated
  using (lower(email) = private.session_email() or coalesce(email, '') = '')
  with check (lower(email) = private.session_email());
create policy users_delete_own on public.users for delete to authenticated
  using (lower(email) = private.session_email());

-- rooms and their members: read by the room's participants; made on the admin side. A
-- session leaves a group by deleting its own participant row.
create policy rooms_read on public.rooms for select to authenticated using (private.participates(id));
create policy room_participants_read on public.room_participants for select to authenticated
  using (private.participates(room_id));
create policy room_participants_leave on public.room_participants for delete to authenticated
  using (private.is_own_user(profile_id));

-- messages: read and written by the room's participants, as the author's own user, and not
-- into a blocked direct room. Every participant pins and clears (deletes any message of the
-- room); other changes are the author's (the trigger below passes over them otherwise).
create policy messages_read on public.messages for select to authenticated using (private.participates(room_id));
create policy messages_insert on public.messages for insert to authenticated
  with check (private.participates(room_id) and private.is_own_user(profile_id)
              and not private.is_blocked_direct_room(room_id));
create policy messages_update on public.messages for update to authenticated
  using (private.participates(room_id)) with check (private.participates(room_id));
create policy messages_delete on public.messages for delete to authenticated using (private.participates(room_id));

-- A participant who is not the author may change only the room-wide pin columns; any other
-- change of someone else's message is passed over like a row outside the rules.
create function private.messages_only_author_edits() returns trigger
language plpgsql
set search_path = ''
as $$
begin
  if private.is_api_client() and not private.is_own_user(old.profile_id)
     and (to_jsonb(new) - 'is_pinned' - 'pinned_at') <> (to_jsonb(old) - 'is_pinned' - 'pinned_at') then
    return null;
  end if;
  return new;
end
$$;
grant execute on function private.messages_only_author_edits() to authenticated;

create trigger messages_05_only_author_edits
  before update on public.messages
  for each row execute function private.messages_only_author_edits();

-- pinned_messages_history: read and written by the participants of its room.
create policy pins_read on public.pinned_messages_history for select to authenticated
  using (private.participates(room_id));
create policy pins_insert on public.pinned_messages_history for insert to authenticated
  with check (private.participates(room_id));
create policy pins_update on public.pinned_messages_history for update to authenticated
  using (private.participates(room_id)) with check (private.participates(room_id));
create policy pins_delete on public.pinned_messages_history for delete to authenticated
  using (private.participates(room_id));

-- blocks: seen by the two people of the row; written as may_write_block says.
create policy blocks_read on public.blocks for select to authenticated
  using (private.is_own_user(blocker_id) or private.is_own_user(blocked_id));
create policy blocks_insert on public.blocks for insert to authenticated
  with check (private.may_write_block(blocker_id, blocked_id));
create policy blocks_delete on public.blocks for delete to authenticated
  using (private.may_write_block(blocker_id, blocked_id));

-- gifts and received gifts: open to read (the profile page); given on the admin side.
create policy gifts_read on public.gifts for select to anon, authenticated using (true);
create policy user_gifts_read on public.user_gifts for select to anon, authenticated using (true);
