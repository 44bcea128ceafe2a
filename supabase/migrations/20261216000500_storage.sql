-- The four buckets, public to read by URL. A session uploads into them; only the session
-- that stored an object replaces it (an upsert over another's object is refused, since the
-- existing row must pass the select and update rules). Objects are never deleted by the app.

insert into storage.buckets (id, name, public) values
  ('chat_files', 'chat_files', true),
  ('chat_media', 'chat_media', true),
  ('voice_messages', 'voice_messages', true),
  ('avatars', 'avatars', true)
on conflict (id) do update set public = excluded.public;

create policy nelvik_objects_read_own on storage.objects for select to authenticated
  using (bucket_id in ('chat_files', 'chat_media', 'voice_messages', 'avatars')
         and owner_id = (select auth.uid())::text);
create policy nelvik_objects_upload on storage.objects for insert to authenticated
  with check (bucket_id in ('chat_files', 'chat_media', 'voice_messages', 'avatars')
              and owner_id = (select auth.uid())::text);
create policy nelvik_objects_replace_own on storage.objects for update to authenticated
  using (bucket_id in ('chat_files', 'chat_media', 'voice_messages', 'avatars')
         and owner_id = (select auth.uid())::text)
  with check (bucket_id in ('chat_files', 'chat_media', 'voice_messages', 'avatars')
              and owner_id = (select auth.uid())::text);
