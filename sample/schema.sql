-- The Quillark catalogue as the updater finds it: six tables with the
-- declared types the engine layer maps, text keys compared without regard to
-- letter case, and the EncNbr index on Card. Long texts are LONGTEXT rather
-- than MEMO: SQLite gives a MEMO column numeric affinity, which would store a
-- text of digits such as "0123" as the number 123.
CREATE TABLE Series (
  SeriesCD    TEXT(4) COLLATE NOCASE NOT NULL PRIMARY KEY,
  SeriesName  TEXT(50),
  ReleaseDate DATETIME,
  CardCount   SMALLINT,
  LegalE      BIT NOT NULL DEFAULT 1,
  LegalS      BIT NOT NULL DEFAULT 1,
  SortOrder   LONG
);

CREATE TABLE Card (
  Series      TEXT(4) COLLATE NOCASE NOT NULL,
  Title       TEXT(100) COLLATE NOCASE NOT NULL,
  EncNbr      LONG,
  Color       TEXT(10),
  Rarity      TEXT(1),
  CardType    TEXT(50),
  CastingCost TEXT(20),
  Strength    TEXT(10),
  Artist      TEXT(50),
  Price       CURRENCY,
  Foil        BIT NOT NULL DEFAULT 0,
  CardText    LONGTEXT,
  Quantity    SMALLINT NOT NULL DEFAULT 0,
  PRIMARY KEY (Series, Title)
);
CREATE INDEX EncNbr ON Card (EncNbr);

CREATE TABLE Spell (
  Title       TEXT(100) COLLATE NOCASE NOT NULL PRIMARY KEY,
  SpellType   TEXT(30),
  CastingCost TEXT(20),
  RulesText   LONGTEXT
);

CREATE TABLE Creature (
  Title        TEXT(100) COLLATE NOCASE NOT NULL PRIMARY KEY,
  CreatureType TEXT(50),
  Power        BYTE,
  Toughness    BYTE,
  RulesText    LONGTEXT
);

CREATE TABLE Goal (
  GoalID      LONG NOT NULL PRIMARY KEY,
  Description TEXT(100),
  SortOrder   LONG NOT NULL DEFAULT 0,
  Achieved    BIT NOT NULL DEFAULT 0
);

CREATE TABLE Cycle (
  CycleID   LONG NOT NULL PRIMARY KEY,
  CycleName TEXT(50) NOT NULL
);
