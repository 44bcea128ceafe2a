-- Columns that belong to the server: ids, users.role, and the copies of the author and of
-- the quoted message in messages. The API roles anon and authenticated (a request with the
-- publishable key, with or without a user's token) may not set them; the service role and
-- the database's own roles may.

create function private.is_api_client() returns boolean
language sql stable
as $$
  select coalesce(current_setting('role', true), '') in ('anon', 'authenticated')
$$;

create function private.refuse(tbl text, why text) returns void
language plpgsql
as $$
begin
  raise exception 'new row violates row-level security policy for table "%"', tbl
    using errcode = '42501', hint = why;
end
$$;

-- Ids: a chosen id could take over a deleted row's place (a user's rooms, a message's pins).
create function private.assign_id() returns trigger
language plpgsql
set search_path = ''
as $$
begin
  if tg_op = 'INSERT' then
    if new.id is null then
      new.id := extensions.gen_random_uuid()::text;
    elsif private.is_api_client() then
      perform private.refuse(tg_table_name, 'Ids are made by the server.');
    end if;
  elsif new.id is distinct from old.id then
    perform private.refuse(tg_table_name, 'Ids do not change.');
  end if;
  return new;
end
$$;

do $$
declare
  t text;
begin
  foreach t in array array['users', 'rooms', 'room_participants', 'messages', 'pinned_messages_history',
                           'blocks', 'gifts', 'user_gifts'] loop
    execute format('create trigger %I before insert or update on public.%I '
                   'for each row execute function private.assign_id()', t || '_10_assign_id', t);
  end loop;
end
$$;

-- users.role: badges are given on the admin side only.
create function private.users_keep_role() returns trigger
language plpgsql
set search_path = ''
as $$
begin
  if private.is_api_client() then
    if (tg_op = 'INSERT' and new.role is not null)
       or (tg_op = 'UPDATE' and new.role is distinct from old.role) then
      perform private.refuse('users', 'The role is given on the admin side.');
    end if;
  end if;
  return new;
end
$$;

create trigger users_20_keep_role
  before insert or update on public.users
  for each row execute function private.users_keep_role();

-- The message cipher key (the installation's cipher_key, decoded from base64), for the quote
-- of a replied text. Without it a quote holds the replied body as stored.
create table private.message_cipher (
  only_row boolean primary key default true check (only_row),
  key bytea not null check (length(key) = 32)
);
revoke all on private.message_cipher from public;

-- The clear text of an encrypted payload (base64 of a 16-byte IV and the AES-256-CBC
-- ciphertext), or null when it is not one under the installation's key.
create function private.decrypt_payload(payload text) returns text
language plpgsql stable security definer
set search_path = ''
as $$
declare
  cipher_key bytea;
  raw bytea;
begin
  select key into cipher_key from private.message_cipher;
  if cipher_key is null or payload is null then
    return null;
  end if;
  raw := decode(payload, 'base64');
  if length(raw) < 32 or (length(raw) - 16) % 16 <> 0 then
    return null;
  end if;
  return convert_from(extensions.decrypt_iv(substring(raw from 17), cipher_key, substring(raw from 1 for 16),
                                            'aes-cbc/pad:pkcs'), 'UTF8');
exception when others then
  return null;
end
$$;

-- The quote of a replied message: a photo's label, a text's clear form (some clients encrypt
-- twice), a file's preview as it is.
create function private.quote_of(content text, is_image boolean) returns text
language plpgsql stable
set search_path = ''
as $$
declare
  once text;
  twice text;
begin
  if coalesce(is_image, false) then
    return '📷 Фото';
  end if;
  once := private.decrypt_payload(content);
  if once is null then
    return content;
  end if;
  twice := private.decrypt_payload(once);
  return coalesce(twice, once);
end
$$;

-- At insert the author's name, tag and avatar and, for a reply, the quote and the replied
-- author are copied from the rows they copy (the client's defaults for a missing name and
-- tag); a reply must quote a message of the same room. An update may not change them.
create function private.messages_copy_sender() returns trigger
language plpgsql security definer
set search_path = ''
as $$
declare
  author record;
  replied record;
begin
  if tg_op = 'UPDATE' then
    if private.is_api_client()
       and (new.profile_id is distinct from old.profile_id
            or new.sender_name is distinct from old.sender_name
            or new.sender_tag is distinct from old.sender_tag
            or new.sender_avatar is distinct from old.sender_avatar
            or new.reply_to_id is distinct from old.reply_to_id
            or new.reply_to_content is distinct from old.reply_to_content
            or new.reply_to_sender is distinct from old.reply_to_sender) then
      perform private.refuse('messages', 'The author and the quote are the server''s copies.');
    end if;
    -- Moving a message is writing it into the room it moves to.
    if private.is_api_client() and new.room_id is distinct from old.room_id
       and private.is_blocked_direct_room(new.room_id) then
      perform private.refuse('messages', 'No message goes into a direct room with a block.');
    end if;
    return new;
  end if;

  -- The admin side may write its own copies; the server fills in what it leaves out.
  select u.name, u.tag, u.avatar_url into author from public.users u where u.id = new.profile_id;
  if private.is_api_client() or new.sender_name is null then
    new.sender_name := coalesce(author.name, 'Пользователь');
  end if;
  if private.is_api_client() or new.sender_tag is null then
    new.sender_tag := coalesce(author.tag, '');
  end if;
  if private.is_api_client() or new.sender_avatar is null then
    new.sender_avatar := author.avatar_url;
  end if;

  if coalesce(new.reply_to_id, '') = '' then
    new.reply_to_id := null;
    new.reply_to_content := null;
    new.reply_to_sender := null;
    return new;
  end if;
  select m.encrypted_content, m.is_image, m.sender_name into replied
    from public.messages m where m.id = new.reply_to_id and m.room_id = new.room_id;
  if not found then
    perform private.refuse('messages', 'The replied message is not one of this room.');
  end if;
  if private.is_api_client() or new.reply_to_content is null then
    new.reply_to_content := private.quote_of(replied.encrypted_content, replied.is_image);
  end if;
  if private.is_api_client() or new.reply_to_sender is null then
    new.reply_to_sender := coalesce(replied.sender_name, 'Пользователь');
  end if;
  return new;
end
$$;

create trigger messages_20_copy_sender
  before insert or update on public.messages
  for each row execute function private.messages_copy_sender();
