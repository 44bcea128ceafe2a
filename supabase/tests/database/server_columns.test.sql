-- What belongs to the server: ids, users.role, and the author and quote copies of messages.
begin;
\ir ../requests.sql
\ir ../fixture.sql
select plan(12);

-- The installation's cipher key, and a reply target encrypted with it as the client does.
insert into private.message_cipher (key) values (decode(repeat('k', 32), 'escape'));
create function pg_temp.encrypt(plain text) returns text language sql as $$
  select encode(iv || extensions.encrypt_iv(convert_to(plain, 'UTF8'), decode(repeat('k', 32), 'escape'), iv,
                                             'aes-cbc/pad:pkcs'), 'base64')
  from (select extensions.gen_random_bytes(16) as iv) r
$$;
insert into public.messages (id, room_id, profile_id, encrypted_content, encrypted_content_type) values
  ('m-secret', 'r-direct', 'u-boris', pg_temp.encrypt('привет'), 'text/plain'),
  ('m-twice', 'r-direct', 'u-boris', pg_temp.encrypt(pg_temp.encrypt('дважды')), 'text/plain'),
  ('m-photo', 'r-direct', 'u-boris', 'http://x/p.jpg', 'image/jpeg');
update public.messages set is_image = true where id = 'm-photo';

select tests.as_user('anna@example.test');
select throws_ok($$ insert into public.messages (id, room_id, profile_id) values ('mine', 'r-direct', 'u-anna') $$,
  '42501', null, 'a chosen id is refused');
select results_eq(
  $$ with r as (insert into public.messages (room_id, profile_id, sender_name, sender_tag, sender_avatar)
                values ('r-direct', 'u-anna', 'Самозванец', 'boris', 'http://evil/a.png')
                returning id is not null, sender_name, sender_tag, sender_avatar)
     select * from r $$,
  $$ values (true, 'Анна'::text, 'anna'::text, null::text) $$,
  'the server makes the id and copies the author, whatever the client sent');

-- A reply's quote is the replied message's clear text (twice-encrypted ones too), a photo's
-- label, and its author's name; forged quotes are replaced.
select results_eq(
  $$ with r as (insert into public.messages (room_id, profile_id, reply_to_id, reply_to_content, reply_to_sender)
                values ('r-direct', 'u-anna', 'm-secret', 'подделка', 'Никто'),
                       ('r-direct', 'u-anna', 'm-twice', null, null),
                       ('r-direct', 'u-anna', 'm-photo', null, null),
                       ('r-direct', 'u-anna', 'm-boris', null, null)
                returning reply_to_id, reply_to_content, reply_to_sender)
     select * from r order by 1 $$,
  $$ values ('m-boris'::text, 'от Бориса'::text, 'Борис'::text), ('m-photo', '📷 Фото', 'Борис'),
            ('m-secret', 'привет', 'Борис'), ('m-twice', 'дважды', 'Борис') $$,
  'quotes come from the replied rows');
select throws_ok(
  $$ insert into public.messages (room_id, profile_id, reply_to_id) values ('r-direct', 'u-anna', 'm-elsewhere') $$,
  '42501', null, 'a reply to a message of another room is refused');
select results_eq(
  $$ with r as (insert into public.messages (room_id, profile_id, reply_to_id, reply_to_content)
                values ('r-direct', 'u-anna', '', 'x') returning reply_to_id, reply_to_content) select * from r $$,
  $$ values (null::text, null::text) $$,
  'an empty reply id is no reply');

select throws_ok($$ update public.messages set sender_name = 'Другое' where id = 'm-anna' $$,
  '42501', null, 'the author''s copy does not change');
select throws_ok($$ update public.messages set reply_to_content = 'другое' where id = 'm-anna' $$,
  '42501', null, 'the quote does not change');
select throws_ok($$ update public.messages set profile_id = 'u-boris' where id = 'm-anna' $$,
  '42501', null, 'the author does not change');
select throws_ok($$ update public.messages set id = 'other' where id = 'm-anna' $$,
  '42501', null, 'an id does not change');

-- users.role is given on the admin side only.
select throws_ok($$ update public.users set role = 'admin' where id = 'u-anna' $$,
  '42501', null, 'a session does not give itself a role');
select tests.as_user('new@example.test');
select throws_ok($$ insert into public.users (tag, email, role) values ('new', 'new@example.test', 'owner') $$,
  '42501', null, 'a registration does not carry a role');

select tests.as_service();
select results_eq(
  $$ with r as (update public.users set role = 'premium' where id = 'u-anna' returning role) select * from r $$,
  $$ values ('premium'::text) $$,
  'the admin side gives roles');

select * from finish();
rollback;
