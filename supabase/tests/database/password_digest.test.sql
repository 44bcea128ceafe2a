-- users.password_hash: the sign-in's lookup by tag and digest works with the publishable key
-- alone, and no caller reads a digest or tells digests apart other than by exact equality.
begin;
\ir ../requests.sql
\ir ../fixture.sql
select plan(16);

create temp table digests as
  select encode(extensions.digest('secret-' || t, 'sha256'), 'hex') as digest, t as tag
  from unnest(array['anna', 'boris', 'vera', 'gleb']) t;
grant select on digests to public;

-- The sign-in screen's request: select=id,email,tag&tag=eq.anna&password_hash=eq.<digest>.
select tests.as_anon();
select results_eq(
  $$ select id, email from public.users where tag = 'anna'
       and password_hash = 'a31e8a7a9f0f3b1c4f6ff7e4a1c7a3b1a9d4c6e5b3f2a1908e7d6c5b4a3f2e1d' $$,
  $$ select null::text, null::text where false $$,
  'a wrong digest finds no row');
select results_eq(
  format($$ select id from public.users where tag = 'anna' and password_hash = %L $$,
         (select digest from digests where tag = 'anna')),
  $$ values ('u-anna'::text) $$,
  'the sign-in finds the row by tag and digest with the publishable key');
select is_empty(
  format($$ select id from public.users where tag = 'boris' and password_hash = %L $$,
         (select digest from digests where tag = 'anna')),
  'another user''s digest does not open a tag');
-- in.(...) arrives as "= any('{...}')": one equality per listed value.
select results_eq(
  format($$ select id from public.users where tag = 'anna' and password_hash = any(%L) $$,
         '{x,' || (select digest from digests where tag = 'anna') || '}'),
  $$ values ('u-anna'::text) $$,
  'an in-list compares by the same equality');

-- Nothing a caller reads holds a digest: the column holds the row's id.
select is_empty(
  $$ select 1 from public.users u, digests d
     where to_jsonb(u)::text like '%' || d.digest || '%' $$,
  'select * as anon holds no digest');
select results_eq(
  $$ select password_hash::text from public.users order by id $$,
  $$ select id from public.users order by id $$,
  'the column reads back as the row''s own id');
select is_empty(
  format($$ select 1 from public.users where password_hash like %L $$,
         left((select digest from digests where tag = 'anna'), 4) || '%'),
  'a pattern on the column sees no digest');
select is_empty(
  format($$ select 1 from public.users where password_hash::text = %L $$,
         (select digest from digests where tag = 'anna')),
  'a text comparison sees no digest');
select results_eq(
  $$ select id from public.users where password_hash > 'u-c' order by id $$,
  $$ values ('u-gleb'::text), ('u-vera'::text) $$,
  'a range compares the reference, not the digest');
select throws_ok(
  $$ select digest from private.user_passwords $$,
  '42501', null, 'the digests'' table is closed to anon');

-- A signed-in user is no different, and its own registration answer holds no digest.
select tests.as_user('anna@example.test');
select throws_ok(
  $$ select digest from private.user_passwords $$,
  '42501', null, 'the digests'' table is closed to a session');
select is_empty(
  $$ select 1 from public.users u, digests d where to_jsonb(u)::text like '%' || d.digest || '%' $$,
  'select * as a session holds no digest');

select tests.as_user('new@example.test');
select results_eq(
  $$ with r as (insert into public.users (tag, email, password_hash)
                values ('newbie', 'new@example.test', 'feedfacefeedface') returning id, password_hash)
     select password_hash::text = id from r $$,
  $$ values (true) $$,
  'a registration''s returned row holds the reference');
select tests.as_anon();
select results_eq(
  $$ select count(*)::int from public.users where tag = 'newbie' and password_hash = 'feedfacefeedface' $$,
  $$ values (1) $$,
  'the registered digest serves the sign-in');

-- A user changing the digest changes what the sign-in accepts, not what is read.
select tests.as_user('anna@example.test');
update public.users set password_hash = 'c0ffee' where id = 'u-anna';
select tests.as_anon();
select results_eq(
  $$ select (select count(*)::int from public.users where tag = 'anna' and password_hash = 'c0ffee'),
            (select password_hash::text from public.users where tag = 'anna') $$,
  $$ values (1, 'u-anna'::text) $$,
  'a changed digest is stored aside and the reference stays');
select tests.as_user('anna@example.test');
select results_eq(
  $$ with r as (update public.users set password_hash = 'bad' where id = 'u-boris' returning 1)
     select count(*)::int from r $$,
  $$ values (0) $$,
  'a session does not change another user''s digest');

select * from finish();
rollback;
