-- Objects as the storage service writes them: with the uploader's role and claims, owner and
-- owner_id taken from the token; an upsert is an insert that updates the object on conflict.
begin;
\ir ../requests.sql
\ir ../fixture.sql
select plan(7);

create function pg_temp.upload(bucket text, path text, upsert boolean) returns text language plpgsql as $$
begin
  if upsert then
    insert into storage.objects (bucket_id, name, owner, owner_id, metadata)
      values (bucket, path, auth.uid(), auth.uid()::text, '{"size": 1}')
      on conflict (bucket_id, name) do update set metadata = excluded.metadata, updated_at = now();
  else
    insert into storage.objects (bucket_id, name, owner, owner_id, metadata)
      values (bucket, path, auth.uid(), auth.uid()::text, '{"size": 1}');
  end if;
  return 'stored';
end $$;
grant execute on function pg_temp.upload(text, text, boolean) to anon, authenticated;

select tests.as_user('anna@example.test');
select is(pg_temp.upload('chat_media', 'r-direct/1.jpg', false), 'stored', 'a session uploads into a bucket');
select is(pg_temp.upload('chat_media', 'r-direct/1.jpg', true), 'stored', 'and replaces its own object');
select throws_ok($$ select pg_temp.upload('private_bucket', 'x.jpg', false) $$, '42501', null,
  'only the app''s buckets take uploads');

select tests.as_user('boris@example.test');
select throws_ok($$ select pg_temp.upload('chat_media', 'r-direct/1.jpg', true) $$, '42501', null,
  'another session does not replace it');
select results_eq($$ with r as (update storage.objects set metadata = '{}' where name = 'r-direct/1.jpg' returning 1)
                     select count(*)::int from r $$,
  $$ values (0) $$, 'nor change it in place');
select results_eq($$ with r as (delete from storage.objects where name = 'r-direct/1.jpg' returning 1)
                     select count(*)::int from r $$,
  $$ values (0) $$, 'nor delete it');

select tests.as_anon();
select throws_ok($$ select pg_temp.upload('avatars', 'avatars/x.png', false) $$, '42501', null,
  'the publishable key alone uploads nothing');

select * from finish();
rollback;
