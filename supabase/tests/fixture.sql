-- The people and rooms of the pgTAP files, written on the admin side (no row rules):
-- anna and boris share a direct room and, with vera, a group; boris and vera share a direct
-- room without anna; gleb shares nothing. Passwords are the SHA-256 digests of "secret-<tag>".
insert into auth.users (id, email) values
  ('00000000-0000-0000-0000-00000000000a', 'anna@example.test'),
  ('00000000-0000-0000-0000-00000000000b', 'boris@example.test'),
  ('00000000-0000-0000-0000-00000000000c', 'vera@example.test'),
  ('00000000-0000-0000-0000-00000000000d', 'gleb@example.test');

insert into public.users (id, tag, name, email, password_hash, invite_code, avatar_url) values
  ('u-anna', 'anna', 'Анна', 'anna@example.test', encode(extensions.digest('secret-anna', 'sha256'), 'hex'), 'A1', null),
  ('u-boris', 'boris', 'Борис', 'Boris@Example.test', encode(extensions.digest('secret-boris', 'sha256'), 'hex'), 'B2', 'http://x/b.png'),
  ('u-vera', 'vera', 'Вера', 'vera@example.test', encode(extensions.digest('secret-vera', 'sha256'), 'hex'), 'C3', null),
  ('u-gleb', 'gleb', 'Глеб', 'gleb@example.test', encode(extensions.digest('secret-gleb', 'sha256'), 'hex'), 'D4', null);

insert into public.rooms (id, type, name) values
  ('r-direct', 'direct', ''), ('r-group', 'group', 'G'), ('r-elsewhere', 'direct', '');
insert into public.room_participants (room_id, profile_id) values
  ('r-direct', 'u-anna'), ('r-direct', 'u-boris'),
  ('r-group', 'u-anna'), ('r-group', 'u-boris'), ('r-group', 'u-vera'),
  ('r-elsewhere', 'u-boris'), ('r-elsewhere', 'u-vera');

insert into public.messages (id, room_id, profile_id, encrypted_content, encrypted_content_type, created_at) values
  ('m-anna', 'r-direct', 'u-anna', 'от Анны', 'text/plain', '2026-01-01T10:00:00'),
  ('m-boris', 'r-direct', 'u-boris', 'от Бориса', 'text/plain', '2026-01-01T10:01:00'),
  ('m-elsewhere', 'r-elsewhere', 'u-boris', 'не для Анны', 'text/plain', '2026-01-01T10:02:00');
