-- Helpers for the pgTAP files: statements run as the REST layer runs them. Each request is
-- one transaction in which the layer sets the role of the token (anon without one) and the
-- token's claims with set_config(..., true); the app's filter values arrive untyped.
create schema if not exists tests;
grant usage on schema tests to anon, authenticated, service_role;

create or replace function tests.as_anon() returns void language sql as $$
  select set_config('request.jwt.claims', '{"role":"anon"}', true), set_config('role', 'anon', true);
$$;

-- A user's session: the claims of an access token for that e-mail (sub from auth.users).
create or replace function tests.as_user(email text) returns void language plpgsql as $$
declare
  sub uuid;
begin
  perform set_config('role', 'none', true);
  select u.id into sub from auth.users u where lower(u.email) = lower(as_user.email);
  perform set_config('request.jwt.claims',
                     json_build_object('role', 'authenticated', 'email', email, 'sub', sub)::text, true);
  perform set_config('role', 'authenticated', true);
end
$$;

create or replace function tests.as_service() returns void language sql as $$
  select set_config('request.jwt.claims', '{"role":"service_role"}', true), set_config('role', 'service_role', true);
$$;

grant execute on all functions in schema tests to anon, authenticated, service_role;
