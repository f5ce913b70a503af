#include "storage/migrations.hpp"

#include "common/crypto.hpp"
#include "common/utc_text.hpp"

#include <array>
#include <chrono>
#include <ctime>

namespace plumdial::storage {

namespace {

std::string utc_now_iso8601() {
  return format_utc(std::chrono::system_clock::to_time_t(std::chrono::system_clock::now()), "%Y-%m-%dT%H:%M:%SZ");
}

Result<void> create_service_meta(sqlite::Database &db) {
  if (auto created = db.exec("CREATE TABLE service_meta ("
                             "  key TEXT PRIMARY KEY,"
                             "  value TEXT NOT NULL"
                             ") WITHOUT ROWID");
      !created) {
    return created;
  }
  auto insert = db.prepare("INSERT INTO service_meta (key, value) VALUES (?1, ?2)");
  if (!insert) return insert.error();
  if (auto done = insert->bind(1, "instance_id").bind(2, crypto::random_uuid()).run(); !done) return done;
  return insert->bind(1, "created_at").bind(2, utc_now_iso8601()).run();
}

// The identity service's tables. Tokens, codes and link tokens are stored as
// digests; provider tokens as ciphertext. Deleting a user or a session takes
// everything that hangs off it along.
Result<void> create_auth_tables(sqlite::Database &db) {
  return db.exec(R"sql(
    CREATE TABLE users (
      id TEXT PRIMARY KEY,
      email TEXT NOT NULL UNIQUE,
      password_hash TEXT NOT NULL,
      user_metadata TEXT NOT NULL DEFAULT '{}',
      email_confirmed_at INTEGER,
      last_sign_in_at INTEGER,
      created_at INTEGER NOT NULL,
      updated_at INTEGER NOT NULL
    ) WITHOUT ROWID;

    CREATE TABLE identities (
      user_id TEXT NOT NULL REFERENCES users(id) ON DELETE CASCADE,
      provider TEXT NOT NULL,
      provider_id TEXT NOT NULL,
      identity_data TEXT NOT NULL DEFAULT '{}',
      created_at INTEGER NOT NULL,
      PRIMARY KEY (provider, provider_id)
    ) WITHOUT ROWID;
    CREATE INDEX identities_by_user ON identities(user_id);

    CREATE TABLE sessions (
      id TEXT PRIMARY KEY,
      user_id TEXT NOT NULL REFERENCES users(id) ON DELETE CASCADE,
      aal TEXT NOT NULL,
      created_at INTEGER NOT NULL,
      refreshed_at INTEGER
    ) WITHOUT ROWID;
    CREATE INDEX sessions_by_user ON sessions(user_id);

    -- Each session's tokens form a chain through parent_id; only the newest
    -- is unspent. A spent token presented again ends the session.
    CREATE TABLE refresh_tokens (
      id INTEGER PRIMARY KEY,
      token_digest TEXT NOT NULL UNIQUE,
      session_id TEXT NOT NULL REFERENCES sessions(id) ON DELETE CASCADE,
      parent_id INTEGER REFERENCES refresh_tokens(id) ON DELETE CASCADE,
      spent INTEGER NOT NULL DEFAULT 0,
      created_at INTEGER NOT NULL
    );
    CREATE INDEX refresh_tokens_by_session ON refresh_tokens(session_id);
    CREATE INDEX refresh_tokens_by_parent ON refresh_tokens(parent_id);

    CREATE TABLE flow_states (
      id TEXT PRIMARY KEY,
      code_digest TEXT NOT NULL UNIQUE,
      user_id TEXT NOT NULL REFERENCES users(id) ON DELETE CASCADE,
      code_challenge TEXT NOT NULL,
      provider TEXT NOT NULL,
      authentication_method TEXT NOT NULL,
      created_at INTEGER NOT NULL,
      expires_at INTEGER NOT NULL
    ) WITHOUT ROWID;
    CREATE INDEX flow_states_by_user ON flow_states(user_id);

    CREATE TABLE one_time_links (
      token_digest TEXT PRIMARY KEY,
      user_id TEXT NOT NULL REFERENCES users(id) ON DELETE CASCADE,
      kind TEXT NOT NULL CHECK (kind IN ('confirmation', 'recovery')),
      redirect_to TEXT NOT NULL,
      code_challenge TEXT NOT NULL DEFAULT '',
      created_at INTEGER NOT NULL,
      expires_at INTEGER NOT NULL
    ) WITHOUT ROWID;
    CREATE INDEX one_time_links_by_user ON one_time_links(user_id);

    CREATE TABLE rate_limit_buckets (
      key TEXT NOT NULL,
      window_start INTEGER NOT NULL,
      count INTEGER NOT NULL,
      PRIMARY KEY (key, window_start)
    ) WITHOUT ROWID;
    CREATE INDEX rate_limit_buckets_by_window ON rate_limit_buckets(window_start);

    CREATE TABLE provider_tokens (
      user_id TEXT NOT NULL REFERENCES users(id) ON DELETE CASCADE,
      provider TEXT NOT NULL,
      sealed_access_token TEXT NOT NULL,
      sealed_refresh_token TEXT,
      updated_at INTEGER NOT NULL,
      PRIMARY KEY (user_id, provider)
    ) WITHOUT ROWID;

    CREATE TABLE email_outbox (
      id TEXT PRIMARY KEY,
      recipient TEXT NOT NULL,
      subject TEXT NOT NULL,
      file_name TEXT NOT NULL,
      created_at INTEGER NOT NULL
    ) WITHOUT ROWID;
  )sql");
}

// Calendar accounts, calendars and events. Events keep iCalendar's meaning
// (wall times with their zone, the rule text, EXDATE/RDATE lists as JSON
// arrays); an overridden occurrence is its own row with the master's uid and
// a recurrence_id. reminder_set distinguishes "no reminder" (set, NULL
// minutes) from "the calendar's default" (not set).
Result<void> create_calendar_tables(sqlite::Database &db) {
  return db.exec(R"sql(
    CREATE TABLE calendar_accounts (
      id TEXT PRIMARY KEY,
      user_id TEXT NOT NULL REFERENCES users(id) ON DELETE CASCADE,
      kind TEXT NOT NULL,
      email TEXT NOT NULL,
      created_at INTEGER NOT NULL
    ) WITHOUT ROWID;
    CREATE INDEX calendar_accounts_by_user ON calendar_accounts(user_id);

    CREATE TABLE calendars (
      account_id TEXT NOT NULL REFERENCES calendar_accounts(id) ON DELETE CASCADE,
      id TEXT NOT NULL,
      name TEXT NOT NULL,
      access_role TEXT NOT NULL,
      default_reminder_minutes INTEGER,
      PRIMARY KEY (account_id, id)
    ) WITHOUT ROWID;

    CREATE TABLE calendar_events (
      account_id TEXT NOT NULL,
      calendar_id TEXT NOT NULL,
      id TEXT NOT NULL,
      uid TEXT NOT NULL,
      recurrence_id TEXT NOT NULL DEFAULT '',
      title TEXT NOT NULL DEFAULT '',
      description TEXT NOT NULL DEFAULT '',
      location TEXT NOT NULL DEFAULT '',
      color_id TEXT NOT NULL DEFAULT '',
      all_day INTEGER NOT NULL,
      start_wall TEXT NOT NULL,
      end_wall TEXT NOT NULL,
      zone TEXT NOT NULL DEFAULT '',
      rrule TEXT NOT NULL DEFAULT '',
      exdates TEXT NOT NULL DEFAULT '[]',
      rdates TEXT NOT NULL DEFAULT '[]',
      attendees TEXT NOT NULL DEFAULT '[]',
      reminder_set INTEGER NOT NULL DEFAULT 0,
      reminder_minutes INTEGER,
      cancelled INTEGER NOT NULL DEFAULT 0,
      version INTEGER NOT NULL DEFAULT 1,
      updated_at INTEGER NOT NULL,
      PRIMARY KEY (account_id, calendar_id, id),
      FOREIGN KEY (account_id, calendar_id) REFERENCES calendars(account_id, id) ON DELETE CASCADE
    ) WITHOUT ROWID;
    CREATE INDEX calendar_events_by_start ON calendar_events(account_id, calendar_id, start_wall);
    -- UID and RECURRENCE-ID name one event or override within a calendar.
    CREATE UNIQUE INDEX calendar_events_by_uid ON calendar_events(account_id, calendar_id, uid, recurrence_id);
  )sql");
}

// What the event editor reads besides the feed: visibility, busy/free, guest
// permissions (NULL: the provider's default) and attachments as a JSON array.
// request_id lets a retried create find the event it already made.
Result<void> add_event_details(sqlite::Database &db) {
  return db.exec(R"sql(
    ALTER TABLE calendar_events ADD COLUMN visibility TEXT NOT NULL DEFAULT 'default';
    ALTER TABLE calendar_events ADD COLUMN transparency TEXT NOT NULL DEFAULT 'opaque';
    ALTER TABLE calendar_events ADD COLUMN guests_can_modify INTEGER;
    ALTER TABLE calendar_events ADD COLUMN guests_can_invite_others INTEGER;
    ALTER TABLE calendar_events ADD COLUMN guests_can_see_other_guests INTEGER;
    ALTER TABLE calendar_events ADD COLUMN attachments TEXT NOT NULL DEFAULT '[]';
    ALTER TABLE calendar_events ADD COLUMN request_id TEXT NOT NULL DEFAULT '';
    CREATE UNIQUE INDEX calendar_events_by_request ON calendar_events(account_id, calendar_id, request_id)
      WHERE request_id <> '';
  )sql");
}

// A wall time the clocks pass twice names two instants: these remember that
// an event's start or end is the second one.
Result<void> add_repeated_hour(sqlite::Database &db) {
  return db.exec(R"sql(
    ALTER TABLE calendar_events ADD COLUMN start_later INTEGER NOT NULL DEFAULT 0;
    ALTER TABLE calendar_events ADD COLUMN end_later INTEGER NOT NULL DEFAULT 0;
  )sql");
}

// Each user's ordered task list, and the ids they deleted (so an import of a
// stale local list doesn't bring deleted tasks back; seq orders them for
// forgetting the oldest).
Result<void> create_task_tables(sqlite::Database &db) {
  return db.exec(R"sql(
    CREATE TABLE tasks (
      user_id TEXT NOT NULL REFERENCES users(id) ON DELETE CASCADE,
      id TEXT NOT NULL,
      position INTEGER NOT NULL,
      title TEXT NOT NULL,
      done INTEGER NOT NULL,
      task_group TEXT NOT NULL CHECK (task_group IN ('Today', 'Upcoming')),
      updated_at INTEGER NOT NULL,
      PRIMARY KEY (user_id, id)
    ) WITHOUT ROWID;
    CREATE INDEX tasks_by_position ON tasks(user_id, position);

    CREATE TABLE task_deletions (
      seq INTEGER PRIMARY KEY,
      user_id TEXT NOT NULL REFERENCES users(id) ON DELETE CASCADE,
      id TEXT NOT NULL,
      UNIQUE (user_id, id)
    );
    CREATE INDEX task_deletions_by_user ON task_deletions(user_id, seq);
  )sql");
}

// Refresh tokens remember when they were spent, so a client that lost the
// answer to a refresh may present its token again for a few seconds, and
// spent tokens can be forgotten once that time is over. Each session has a
// token family that prefixes its refresh tokens: a token of the family that
// is no longer on file is a spent one, and ends the session like any other
// reuse. Tokens spent before this version count as spent long ago.
Result<void> add_refresh_token_reuse(sqlite::Database &db) {
  return db.exec(R"sql(
    ALTER TABLE refresh_tokens ADD COLUMN spent_at INTEGER;
    UPDATE refresh_tokens SET spent_at = 0 WHERE spent = 1;
    CREATE INDEX refresh_tokens_by_spent_at ON refresh_tokens(spent_at) WHERE spent = 1;
    ALTER TABLE sessions ADD COLUMN token_family TEXT;
    CREATE UNIQUE INDEX sessions_by_token_family ON sessions(token_family) WHERE token_family IS NOT NULL;
    CREATE INDEX sessions_by_start ON sessions(created_at);
  )sql");
}

// A counter every change to accounts, calendars or events moves on, kept by
// triggers so no write path can forget it: a feed built at one value stays
// right for as long as the value stands.
Result<void> add_calendar_generation(sqlite::Database &db) {
  return db.exec(R"sql(
    CREATE TABLE calendar_generation (id INTEGER PRIMARY KEY CHECK (id = 1), value INTEGER NOT NULL);
    INSERT INTO calendar_generation (id, value) VALUES (1, 0);
    CREATE TRIGGER calendar_events_inserted AFTER INSERT ON calendar_events
      BEGIN UPDATE calendar_generation SET value = value + 1; END;
    CREATE TRIGGER calendar_events_updated AFTER UPDATE ON calendar_events
      BEGIN UPDATE calendar_generation SET value = value + 1; END;
    CREATE TRIGGER calendar_events_deleted AFTER DELETE ON calendar_events
      BEGIN UPDATE calendar_generation SET value = value + 1; END;
    CREATE TRIGGER calendars_inserted AFTER INSERT ON calendars
      BEGIN UPDATE calendar_generation SET value = value + 1; END;
    CREATE TRIGGER calendars_updated AFTER UPDATE ON calendars
      BEGIN UPDATE calendar_generation SET value = value + 1; END;
    CREATE TRIGGER calendars_deleted AFTER DELETE ON calendars
      BEGIN UPDATE calendar_generation SET value = value + 1; END;
    CREATE TRIGGER calendar_accounts_inserted AFTER INSERT ON calendar_accounts
      BEGIN UPDATE calendar_generation SET value = value + 1; END;
    CREATE TRIGGER calendar_accounts_updated AFTER UPDATE ON calendar_accounts
      BEGIN UPDATE calendar_generation SET value = value + 1; END;
    CREATE TRIGGER calendar_accounts_deleted AFTER DELETE ON calendar_accounts
      BEGIN UPDATE calendar_generation SET value = value + 1; END;
  )sql");
}

// Remote calendar accounts mirrored into the calendar tables: the login
// with its password sealed (never plain text at rest), where each calendar
// lives and how far it was synced, and which remote resource holds which
// event uid under which etag (resource names need not be uids). Removing the
// calendar account row takes all of it along.
Result<void> create_remote_tables(sqlite::Database &db) {
  return db.exec(R"sql(
    CREATE TABLE remote_accounts (
      account_id TEXT PRIMARY KEY REFERENCES calendar_accounts(id) ON DELETE CASCADE,
      provider TEXT NOT NULL,
      server_url TEXT NOT NULL,
      username TEXT NOT NULL,
      sealed_secret TEXT NOT NULL,
      home_url TEXT NOT NULL DEFAULT '',
      synced_at INTEGER NOT NULL DEFAULT 0,
      sync_error TEXT NOT NULL DEFAULT ''
    ) WITHOUT ROWID;

    CREATE TABLE remote_calendars (
      account_id TEXT NOT NULL,
      calendar_id TEXT NOT NULL,
      url TEXT NOT NULL,
      color TEXT NOT NULL DEFAULT '',
      sync_token TEXT NOT NULL DEFAULT '',
      ctag TEXT NOT NULL DEFAULT '',
      PRIMARY KEY (account_id, calendar_id),
      FOREIGN KEY (account_id, calendar_id) REFERENCES calendars(account_id, id) ON DELETE CASCADE
    ) WITHOUT ROWID;

    CREATE TABLE remote_resources (
      account_id TEXT NOT NULL,
      calendar_id TEXT NOT NULL,
      url TEXT NOT NULL,
      uid TEXT NOT NULL,
      etag TEXT NOT NULL,
      PRIMARY KEY (account_id, calendar_id, url),
      FOREIGN KEY (account_id, calendar_id) REFERENCES calendars(account_id, id) ON DELETE CASCADE
    ) WITHOUT ROWID;
    CREATE INDEX remote_resources_by_uid ON remote_resources(account_id, calendar_id, uid);
    -- A calendar's colour is part of the feed: its change moves the
    -- calendar generation on like any change to the calendar tables.
    CREATE TRIGGER remote_calendars_colour_inserted AFTER INSERT ON remote_calendars
      BEGIN UPDATE calendar_generation SET value = value + 1; END;
    CREATE TRIGGER remote_calendars_colour_updated AFTER UPDATE OF color ON remote_calendars
      WHEN OLD.color IS NOT NEW.color
      BEGIN UPDATE calendar_generation SET value = value + 1; END;
  )sql");
}

// Each user's own change counter beside the store-wide one, kept by the same
// kind of triggers: a feed answer kept for one user stays usable while other
// users change their calendars. Every feed input of a user hangs off one of
// their accounts; a row whose account is already gone (a cascade from the
// account's removal) is covered by the account's own trigger. A user's row is
// never removed, so their value never comes back to one read before.
Result<void> add_user_calendar_generation(sqlite::Database &db) {
  // Moves the counter of the user `user` names, when it names one.
  const auto bump = [](std::string_view user) {
    const std::string u(user);
    return "INSERT INTO user_calendar_generation (user_id, value) SELECT " + u + ", 1 WHERE " + u +
           " IS NOT NULL ON CONFLICT (user_id) DO UPDATE SET value = value + 1;";
  };
  const std::string new_owner = "(SELECT user_id FROM calendar_accounts WHERE id = NEW.account_id)";
  const std::string old_owner = "(SELECT user_id FROM calendar_accounts WHERE id = OLD.account_id)";
  struct Trigger {
    std::string_view name, when;
    std::string body;
  };
  const Trigger triggers[] = {
      {"user_calendar_events_inserted", "AFTER INSERT ON calendar_events", bump(new_owner)},
      {"user_calendar_events_updated", "AFTER UPDATE ON calendar_events", bump(new_owner)},
      {"user_calendar_events_deleted", "AFTER DELETE ON calendar_events", bump(old_owner)},
      {"user_calendars_inserted", "AFTER INSERT ON calendars", bump(new_owner)},
      {"user_calendars_updated", "AFTER UPDATE ON calendars", bump(new_owner) + bump(old_owner)},
      {"user_calendars_deleted", "AFTER DELETE ON calendars", bump(old_owner)},
      {"user_calendar_accounts_inserted", "AFTER INSERT ON calendar_accounts", bump("NEW.user_id")},
      {"user_calendar_accounts_updated", "AFTER UPDATE ON calendar_accounts", bump("NEW.user_id")},
      // An account handed from one user to another changes both feeds.
      {"user_calendar_accounts_moved",
       "AFTER UPDATE OF user_id ON calendar_accounts WHEN OLD.user_id IS NOT NEW.user_id", bump("OLD.user_id")},
      {"user_calendar_accounts_deleted", "AFTER DELETE ON calendar_accounts", bump("OLD.user_id")},
      {"user_remote_calendars_colour_inserted", "AFTER INSERT ON remote_calendars", bump(new_owner)},
      {"user_remote_calendars_colour_updated",
       "AFTER UPDATE OF color ON remote_calendars WHEN OLD.color IS NOT NEW.color", bump(new_owner)},
  };
  std::string script =
      "CREATE TABLE user_calendar_generation (user_id TEXT PRIMARY KEY, value INTEGER NOT NULL) WITHOUT ROWID;\n";
  for (const auto &t : triggers) {
    script += "CREATE TRIGGER " + std::string(t.name) + " " + std::string(t.when) + " BEGIN " + t.body + " END;\n";
  }
  return db.exec(script);
}

// Resources made here wait in the store, not in memory, for the sync that asks
// after them by name: a restart before it would otherwise forget them.
Result<void> add_remote_made_here(sqlite::Database &db) {
  return db.exec("ALTER TABLE remote_resources ADD COLUMN made_here INTEGER NOT NULL DEFAULT 0;");
}

// Syncs the service didn't survive, counted in the store (raised before each
// sync, cleared after), and accounts set aside because a sync of theirs
// crashed the service, so that it doesn't do so at every start.
Result<void> add_remote_sync_running(sqlite::Database &db) {
  return db.exec("ALTER TABLE remote_accounts ADD COLUMN sync_running INTEGER NOT NULL DEFAULT 0;"
                 "ALTER TABLE remote_accounts ADD COLUMN quarantined INTEGER NOT NULL DEFAULT 0;");
}

// When each account last synced without an error, for its row in the account
// settings; an account whose last sync worked already has it.
Result<void> add_remote_synced_ok_at(sqlite::Database &db) {
  return db.exec("ALTER TABLE remote_accounts ADD COLUMN synced_ok_at INTEGER NOT NULL DEFAULT 0;"
                 "UPDATE remote_accounts SET synced_ok_at = synced_at WHERE sync_error = '';");
}

// Remote changes in flight and changes waiting for their server, kept in the
// store so that a restart finishes them: each is the list of writes it takes
// (with the etags they expect and the text they send) and which are done.
// Notices tell the user about changes that met another one on the server.
Result<void> create_remote_journal(sqlite::Database &db) {
  return db.exec(R"(
    CREATE TABLE remote_journal (
      id INTEGER PRIMARY KEY AUTOINCREMENT,
      account_id TEXT NOT NULL REFERENCES remote_accounts(account_id) ON DELETE CASCADE,
      calendar_id TEXT NOT NULL,
      waiting INTEGER NOT NULL DEFAULT 0,
      steps TEXT NOT NULL,
      created_at INTEGER NOT NULL
    );
    CREATE INDEX remote_journal_by_account ON remote_journal(account_id, id);
    CREATE TABLE remote_notices (
      id INTEGER PRIMARY KEY AUTOINCREMENT,
      account_id TEXT NOT NULL REFERENCES remote_accounts(account_id) ON DELETE CASCADE,
      text TEXT NOT NULL,
      created_at INTEGER NOT NULL
    );
    CREATE INDEX remote_notices_by_account ON remote_notices(account_id, created_at);
  )");
}

// Meetings: the iCalendar SEQUENCE of an event (raised on the changes that
// ask guests to answer again), and one row per invitation message handed to a
// guest, so that a retried change delivers nothing twice.
Result<void> add_meeting_deliveries(sqlite::Database &db) {
  return db.exec(R"(
    ALTER TABLE calendar_events ADD COLUMN sequence INTEGER NOT NULL DEFAULT 0;
    CREATE TABLE meeting_deliveries (
      key TEXT PRIMARY KEY,
      created_at INTEGER NOT NULL
    );
  )");
}

// Booking links and their bookings. A booking's start and end are instants
// (seconds), so the check for a taken time compares numbers, never wall
// times. At most one confirmed booking starts at one instant in one calendar:
// the last guard behind the check made under the write lock.
Result<void> create_booking_tables(sqlite::Database &db) {
  return db.exec(R"(
    CREATE TABLE booking_links (
      id TEXT PRIMARY KEY,
      user_id TEXT NOT NULL,
      settings TEXT NOT NULL,
      active INTEGER NOT NULL DEFAULT 1,
      created_at INTEGER NOT NULL
    );
    CREATE INDEX booking_links_by_user ON booking_links(user_id, created_at);
    CREATE TABLE bookings (
      id TEXT PRIMARY KEY,
      link_id TEXT NOT NULL REFERENCES booking_links(id) ON DELETE CASCADE,
      user_id TEXT NOT NULL,
      account_id TEXT NOT NULL,
      calendar_id TEXT NOT NULL,
      event_id TEXT NOT NULL,
      start_at INTEGER NOT NULL,
      end_at INTEGER NOT NULL,
      title TEXT NOT NULL,
      guest_name TEXT NOT NULL,
      guest_email TEXT NOT NULL,
      answer TEXT NOT NULL,
      status TEXT NOT NULL,
      manage_token TEXT NOT NULL UNIQUE,
      created_at INTEGER NOT NULL
    );
    CREATE INDEX bookings_by_user ON bookings(user_id, start_at);
    CREATE INDEX bookings_by_link ON bookings(link_id, start_at);
    CREATE INDEX bookings_by_calendar ON bookings(account_id, calendar_id, start_at);
    CREATE UNIQUE INDEX bookings_one_per_start ON bookings(account_id, calendar_id, start_at)
      WHERE status = 'confirmed';
  )");
}

// The words of every event, for finding one across all of a user's calendars
// and all time. The trigram tokenizer finds any run of three or more
// characters, so words inside unspaced scripts (東京会議) and parts of words
// are found as well as whole ones. calendar_events has no rowid for the
// index to point at: calendar_event_search_rows gives each event one, and
// holds what a search sorts and filters by (the folded title, whether it is
// a series, its first day, all its words as one text for words too short for
// trigrams), so that only the events a search keeps are read in full. Kept by
// triggers, like the generations, so that no write path — the API's own,
// imports, syncs, whatever comes later — can leave the index behind; a
// cascade from a removed calendar or account fires them too.
Result<void> create_event_search(sqlite::Database &db) {
  // The guests as one text: each one's address and name.
  const auto guests = [](std::string_view row) {
    const std::string r(row);
    return "(SELECT COALESCE(group_concat(COALESCE(json_extract(value, '$.email'), '') || ' ' ||"
           " COALESCE(json_extract(value, '$.displayName'), ''), ' '), '') FROM json_each(CASE WHEN json_valid(" +
           r + ".attendees) AND json_type(" + r + ".attendees) = 'array' THEN " + r +
           ".attendees ELSE '[]' END) WHERE json_type(value) = 'object')";
  };
  const auto keys = [&](std::string_view row) {
    const std::string r(row);
    return r + ".account_id, " + r + ".calendar_id, " + r + ".id, lower(" + r + ".title), (" + r + ".rrule <> '' OR " +
           r + ".rdates <> '[]'), julianday(substr(" + r + ".start_wall, 1, 10)), " + r + ".cancelled, " + r +
           ".title || ' ' || " + r + ".location || ' ' || " + r + ".description || ' ' || " + guests(row);
  };
  const std::string columns = "account_id, calendar_id, id, title_key, series, start_day, cancelled, words";
  const auto row_of = [](std::string_view row) {
    const std::string r(row);
    return "(SELECT rowid FROM calendar_event_search_rows WHERE account_id = " + r +
           ".account_id AND calendar_id = " + r + ".calendar_id AND id = " + r + ".id)";
  };
  const auto add = [&](std::string_view row) {
    const std::string r(row);
    return "INSERT INTO calendar_event_search_rows (" + columns + ") VALUES (" + keys(row) +
           ") ON CONFLICT DO NOTHING;"
           " DELETE FROM calendar_event_search WHERE rowid = " +
           row_of(row) +
           ";"
           " INSERT INTO calendar_event_search (rowid, title, location, description, guests) VALUES (" +
           row_of(row) + ", " + r + ".title, " + r + ".location, " + r + ".description, " + guests(row) + ");";
  };
  const auto remove = [&](std::string_view row) {
    const std::string r(row);
    return "DELETE FROM calendar_event_search WHERE rowid = " + row_of(row) +
           "; DELETE FROM calendar_event_search_rows WHERE account_id = " + r + ".account_id AND calendar_id = " + r +
           ".calendar_id AND id = " + r + ".id;";
  };
  std::string script = R"sql(
    CREATE TABLE calendar_event_search_rows (
      rowid INTEGER PRIMARY KEY,
      account_id TEXT NOT NULL,
      calendar_id TEXT NOT NULL,
      id TEXT NOT NULL,
      title_key TEXT NOT NULL,
      series INTEGER NOT NULL,
      start_day REAL, -- the first day as a Julian day number, for sorting by distance
      cancelled INTEGER NOT NULL,
      words TEXT NOT NULL,
      UNIQUE (account_id, calendar_id, id)
    );
    CREATE VIRTUAL TABLE calendar_event_search USING fts5(title, location, description, guests, tokenize = 'trigram');
  )sql";
  script +=
      "CREATE TRIGGER calendar_event_search_inserted AFTER INSERT ON calendar_events BEGIN " + add("NEW") + " END;\n";
  script += "CREATE TRIGGER calendar_event_search_updated AFTER UPDATE OF account_id, calendar_id, id, title, location,"
            " description, attendees, rrule, rdates, start_wall, cancelled ON calendar_events BEGIN " +
            remove("OLD") + " " + add("NEW") + " END;\n";
  script +=
      "CREATE TRIGGER calendar_event_search_deleted AFTER DELETE ON calendar_events BEGIN " + remove("OLD") + " END;\n";
  // The events stored before the index.
  script += "INSERT INTO calendar_event_search_rows (" + columns + ") SELECT " + keys("e") +
            " FROM calendar_events e;\n"
            "INSERT INTO calendar_event_search (rowid, title, location, description, guests)"
            " SELECT r.rowid, e.title, e.location, e.description, " +
            guests("e") +
            " FROM calendar_events e JOIN calendar_event_search_rows r"
            " ON r.account_id = e.account_id AND r.calendar_id = e.calendar_id AND r.id = e.id;\n";
  return db.exec(script);
}

// Which event rows changed, in the order they did: a feed built before can
// read again only the rows changed since, not every row of its range. Kept by
// triggers, so every writer (the local calendar, mirrors, imports) is covered;
// a move between calendars or ids counts on both sides. The log keeps the last
// 100,000 or so changes: a reader further behind reads everything again. No
// index beside the order of changes, and no AUTOINCREMENT, so that a write
// pays for one small row: a reader scans only what was written since it
// last read, and as the log is only ever cut from its oldest end, a new row's
// number is always past every one before.
Result<void> create_event_changes(sqlite::Database &db) {
  return db.exec(R"sql(
    CREATE TABLE calendar_event_changes (
      seq INTEGER PRIMARY KEY,
      account_id TEXT NOT NULL,
      calendar_id TEXT NOT NULL,
      id TEXT NOT NULL
    );
    CREATE TRIGGER calendar_event_changes_inserted AFTER INSERT ON calendar_events
    BEGIN
      INSERT INTO calendar_event_changes (account_id, calendar_id, id) VALUES (NEW.account_id, NEW.calendar_id, NEW.id);
    END;
    CREATE TRIGGER calendar_event_changes_updated AFTER UPDATE ON calendar_events
    BEGIN
      INSERT INTO calendar_event_changes (account_id, calendar_id, id) VALUES (NEW.account_id, NEW.calendar_id, NEW.id);
      INSERT INTO calendar_event_changes (account_id, calendar_id, id) SELECT OLD.account_id, OLD.calendar_id, OLD.id
        WHERE OLD.account_id IS NOT NEW.account_id OR OLD.calendar_id IS NOT NEW.calendar_id OR OLD.id IS NOT NEW.id;
    END;
    CREATE TRIGGER calendar_event_changes_deleted AFTER DELETE ON calendar_events
    BEGIN
      INSERT INTO calendar_event_changes (account_id, calendar_id, id) VALUES (OLD.account_id, OLD.calendar_id, OLD.id);
    END;
    CREATE TRIGGER calendar_event_changes_pruned AFTER INSERT ON calendar_event_changes WHEN NEW.seq % 1000 = 0
    BEGIN DELETE FROM calendar_event_changes WHERE seq <= NEW.seq - 100000; END;
  )sql");
}

constexpr std::array kMigrations{
    Migration{1, "service_meta", &create_service_meta},
    Migration{2, "auth", &create_auth_tables},
    Migration{3, "calendar", &create_calendar_tables},
    Migration{4, "event_details", &add_event_details},
    Migration{5, "tasks", &create_task_tables},
    Migration{6, "repeated_hour", &add_repeated_hour},
    Migration{7, "refresh_token_reuse", &add_refresh_token_reuse},
    Migration{8, "calendar_generation", &add_calendar_generation},
    Migration{9, "remote_accounts", &create_remote_tables},
    Migration{10, "user_calendar_generation", &add_user_calendar_generation},
    Migration{11, "remote_resources_made_here", &add_remote_made_here},
    Migration{12, "remote_sync_running", &add_remote_sync_running},
    Migration{13, "remote_journal", &create_remote_journal},
    Migration{14, "remote_synced_ok_at", &add_remote_synced_ok_at},
    Migration{15, "meeting_deliveries", &add_meeting_deliveries},
    Migration{16, "booking_links", &create_booking_tables},
    Migration{17, "event_search", &create_event_search},
    Migration{18, "calendar_event_changes", &create_event_changes},
};

Result<bool> has_table(sqlite::Database &db, std::string_view name) {
  auto statement = db.prepare("SELECT 1 FROM sqlite_schema WHERE type = 'table' AND name = ?1");
  if (!statement) return statement.error();
  statement->bind(1, name);
  return statement->step();
}

Result<void> record(sqlite::Database &db, const Migration &migration) {
  auto insert = db.prepare("INSERT INTO schema_migrations (version, name, applied_at) VALUES (?1, ?2, ?3)");
  if (!insert) return insert.error();
  return insert->bind(1, std::int64_t{migration.version}).bind(2, migration.name).bind(3, utc_now_iso8601()).run();
}

} // namespace

std::span<const Migration> migrations() { return kMigrations; }

Result<int> schema_version(sqlite::Database &db) {
  auto exists = has_table(db, "schema_migrations");
  if (!exists) return exists.error();
  if (!*exists) return 0;
  auto statement = db.prepare("SELECT COALESCE(MAX(version), 0) FROM schema_migrations");
  if (!statement) return statement.error();
  auto row = statement->step();
  if (!row) return row.error();
  return static_cast<int>(statement->integer(0));
}

Result<int> known_schema_version(sqlite::Database &db, std::span<const Migration> list) {
  const int newest = list.empty() ? 0 : list.back().version;
  auto found = schema_version(db);
  if (!found) return found.error();
  if (*found > newest) {
    return Error{"it was written by a newer plumdial-service (data version " + std::to_string(*found) +
                 "; this one knows up to " + std::to_string(newest) +
                 "). Update plumdial-service or choose another --data directory"};
  }
  return *found;
}

Result<void> migrate(sqlite::Database &db, std::span<const Migration> list) {
  auto before = known_schema_version(db, list);
  if (!before) return before.error();

  for (const auto &migration : list) {
    if (migration.version <= *before) continue;
    auto transaction = sqlite::Transaction::begin_immediate(db);
    if (!transaction) return transaction.error();
    // Another process may have migrated between the first read and the lock.
    auto current = known_schema_version(db, list);
    if (!current) return current.error();
    if (migration.version <= *current) continue;

    if (auto made = db.exec("CREATE TABLE IF NOT EXISTS schema_migrations ("
                            "  version INTEGER PRIMARY KEY,"
                            "  name TEXT NOT NULL,"
                            "  applied_at TEXT NOT NULL"
                            ")");
        !made) {
      return made;
    }
    auto applied = migration.apply(db);
    if (!applied) {
      return Error{"migration " + std::to_string(migration.version) + " (" + std::string(migration.name) +
                   ") failed: " + applied.error().message};
    }
    if (auto recorded = record(db, migration); !recorded) return recorded;
    if (auto committed = transaction->commit(); !committed) return committed;
  }
  return {};
}

} // namespace plumdial::storage
