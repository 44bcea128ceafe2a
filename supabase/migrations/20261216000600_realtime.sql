-- Row changes the app follows: inserts and updates of messages (a room's channel, the chat
-- list) and updates of users (presence). Full replica identity sends the whole previous row
-- with an update, so a channel filtered by room_id or id matches old rows as new ones.

alter table public.messages replica identity full;
alter table public.users replica identity full;

alter publication supabase_realtime add table public.messages, public.users;
