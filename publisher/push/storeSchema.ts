// The tables of the push store, for SQLite and for PostgreSQL, as ordered migrations: a store
// records in `schema_version` the last one applied and, when opened, applies those after it in
// one transaction. A migration already released is never edited: a change is a new one.
//
// The first SQLite migration is the schema of the files written before the version table
// existed: its statements leave such a file as it is, so it is migrated like any other.

export const SQLITE_MIGRATIONS: readonly string[] = [
  `
CREATE TABLE IF NOT EXISTS subscriptions (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  tenant TEXT NOT NULL,
  endpoint TEXT NOT NULL,
  p256dh TEXT NOT NULL,
  auth TEXT NOT NULL,
  created INTEGER NOT NULL,
  UNIQUE (tenant, endpoint)
);
CREATE TABLE IF NOT EXISTS looked (
  tenant TEXT PRIMARY KEY,
  since INTEGER NOT NULL
);
CREATE TABLE IF NOT EXISTS alerts (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  tenant TEXT NOT NULL,
  alert_id INTEGER NOT NULL,
  start TEXT NOT NULL,
  content TEXT NOT NULL,
  recorded INTEGER NOT NULL,
  expires INTEGER NOT NULL,
  UNIQUE (tenant, alert_id, start)
);
CREATE TABLE IF NOT EXISTS deliveries (
  alert INTEGER NOT NULL,
  subscription INTEGER NOT NULL,
  state TEXT NOT NULL CHECK (state IN ('pending', 'accepted', 'refused', 'cancelled')),
  attempts INTEGER NOT NULL DEFAULT 0,
  next_attempt INTEGER NOT NULL,
  PRIMARY KEY (alert, subscription)
) WITHOUT ROWID;
CREATE INDEX IF NOT EXISTS deliveries_due ON deliveries (next_attempt) WHERE state = 'pending';
CREATE INDEX IF NOT EXISTS deliveries_by_subscription ON deliveries (subscription);
`,
  `
ALTER TABLE deliveries ADD COLUMN leased_by TEXT;
DROP INDEX deliveries_due;
CREATE INDEX deliveries_due ON deliveries (next_attempt, alert, subscription)
  WHERE state = 'pending';
CREATE TABLE sites (
  key TEXT PRIMARY KEY,
  site_url TEXT NOT NULL,
  name TEXT NOT NULL,
  icon TEXT
);
CREATE TABLE watched_documents (
  key TEXT PRIMARY KEY,
  etag TEXT,
  last_modified TEXT,
  failures INTEGER NOT NULL DEFAULT 0,
  next_read INTEGER NOT NULL,
  leased_by TEXT
);
CREATE INDEX watched_due ON watched_documents (next_read);
CREATE TABLE settings (
  name TEXT PRIMARY KEY,
  value TEXT NOT NULL
);
`,
  `
ALTER TABLE subscriptions ADD COLUMN failed_alerts INTEGER NOT NULL DEFAULT 0;
`,
  `
ALTER TABLE deliveries ADD COLUMN turn INTEGER NOT NULL DEFAULT 0;
DROP INDEX deliveries_due;
CREATE INDEX deliveries_due ON deliveries (next_attempt, turn, alert, subscription)
  WHERE state = 'pending';
`,
];

// Times are milliseconds since the epoch (bigint); ids stay 32-bit, which a national sender's
// subscriptions and alerts do not outgrow.
export const POSTGRES_MIGRATIONS: readonly string[] = [
  `
CREATE TABLE subscriptions (
  id integer GENERATED ALWAYS AS IDENTITY PRIMARY KEY,
  tenant text NOT NULL,
  endpoint text NOT NULL,
  p256dh text NOT NULL,
  auth text NOT NULL,
  created bigint NOT NULL,
  UNIQUE (tenant, endpoint)
);
CREATE TABLE looked (
  tenant text PRIMARY KEY,
  since bigint NOT NULL
);
CREATE TABLE alerts (
  id integer GENERATED ALWAYS AS IDENTITY PRIMARY KEY,
  tenant text NOT NULL,
  alert_id integer NOT NULL,
  start text NOT NULL,
  content text NOT NULL,
  recorded bigint NOT NULL,
  expires bigint NOT NULL,
  UNIQUE (tenant, alert_id, start)
);
CREATE TABLE deliveries (
  alert integer NOT NULL,
  subscription integer NOT NULL,
  state text NOT NULL CHECK (state IN ('pending', 'accepted', 'refused', 'cancelled')),
  attempts integer NOT NULL DEFAULT 0,
  next_attempt bigint NOT NULL,
  leased_by text,
  PRIMARY KEY (alert, subscription)
);
CREATE INDEX deliveries_due ON deliveries (next_attempt, alert, subscription)
  WHERE state = 'pending';
CREATE INDEX deliveries_by_subscription ON deliveries (subscription);
CREATE TABLE sites (
  key text PRIMARY KEY,
  site_url text NOT NULL,
  name text NOT NULL,
  icon text
);
CREATE TABLE watched_documents (
  key text PRIMARY KEY,
  etag text,
  last_modified text,
  failures integer NOT NULL DEFAULT 0,
  next_read bigint NOT NULL,
  leased_by text
);
CREATE INDEX watched_due ON watched_documents (next_read);
CREATE TABLE settings (
  name text PRIMARY KEY,
  value text NOT NULL
);
`,
  `
ALTER TABLE subscriptions ADD COLUMN failed_alerts integer NOT NULL DEFAULT 0;
`,
  `
ALTER TABLE deliveries ADD COLUMN turn integer NOT NULL DEFAULT 0;
DROP INDEX deliveries_due;
CREATE INDEX deliveries_due ON deliveries (next_attempt, turn, alert, subscription)
  WHERE state = 'pending';
`,
];

export const VERSION_TABLE = 'CREATE TABLE IF NOT EXISTS schema_version (version INTEGER NOT NULL)';
