-- Password digests. The sign-in finds a user's row with the publishable key alone:
--   GET /rest/v1/users?select=...&tag=eq.<tag>&password_hash=eq.<digest>
-- so users.password_hash must take an equality filter from anyone, while no one may read a
-- digest or compare one other than by exact equality (an order, a range or a pattern would
-- tell digests apart piece by piece).
--
-- The digests live in private.user_passwords, which no API role can read. users.password_hash
-- keeps only a reference, the row's own id (null while the row has no digest), of the domain
-- public.password_digest, whose "=" asks private.user_passwords whether the given text is that
-- row's digest. A filter value is sent untyped, so "password_hash = '<digest>'" resolves to
-- this operator; every other operator (<, like, order by, ...) falls back to text and sees
-- only the reference. A digest written into the column is moved to private.user_passwords by
-- the trigger below and the reference put in its place.

create table private.user_passwords (
  user_id text primary key references public.users (id) on delete cascade deferrable initially deferred,
  digest text not null
);
revoke all on private.user_passwords from public;

create domain public.password_digest as text;

create function private.password_digest_matches(reference public.password_digest, candidate public.password_digest)
returns boolean
language sql stable strict security definer
set search_path = ''
as $$
  select exists (select 1 from private.user_passwords p
                 where p.user_id = reference::text and p.digest = candidate::text)
$$;

-- No commutator: the column is always the left operand, the candidate the right one.
create operator public.= (
  leftarg = public.password_digest,
  rightarg = public.password_digest,
  function = private.password_digest_matches
);

alter table public.users alter column password_hash type public.password_digest;

create function private.users_keep_digest() returns trigger
language plpgsql security definer
set search_path = ''
as $$
declare
  written text := new.password_hash::text;
begin
  -- On an update that leaves the column alone it still holds the reference.
  if tg_op = 'UPDATE' and written is not distinct from old.password_hash::text then
    return new;
  end if;
  if written is null then
    delete from private.user_passwords where user_id = new.id;
    new.password_hash := null;
  else
    insert into private.user_passwords (user_id, digest) values (new.id, written)
      on conflict (user_id) do update set digest = excluded.digest;
    new.password_hash := new.id;
  end if;
  return new;
end
$$;

-- Named to run after the id is assigned (row triggers fire in name order).
create trigger users_30_keep_digest
  before insert or update on public.users
  for each row execute function private.users_keep_digest();
