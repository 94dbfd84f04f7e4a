-- The whole-run floor: SQLite's own fastest way to load the Card rows of a
-- release, run by the sqlite3 shell in the Quillark folder with the rows in
-- cards.csv (written by quillark-bench-release --csv). The rows are
-- imported into a temporary table and stored by one INSERT ... ON CONFLICT
-- DO UPDATE, all in one transaction, so the records it stores are those
-- the updater stores for the same release (scripts/bench.sh compares them).
.bail on
BEGIN;
CREATE TEMP TABLE cards (
  Series TEXT, Title TEXT, EncNbr INTEGER, Color TEXT, Rarity TEXT, CardType TEXT,
  CastingCost TEXT, Strength TEXT, Artist TEXT, Price REAL, Foil INTEGER, CardText TEXT
);
.import --csv cards.csv cards
-- WHERE true: without it SQLite would read ON CONFLICT as a join's ON.
INSERT INTO Card (Series, Title, EncNbr, Color, Rarity, CardType, CastingCost, Strength,
                  Artist, Price, Foil, CardText)
  SELECT Series, Title, EncNbr, Color, Rarity, CardType, CastingCost, NULLIF(Strength, ''),
         Artist, Price, Foil, CardText
  FROM cards WHERE true
  ON CONFLICT (Series, Title) DO UPDATE SET
    EncNbr = excluded.EncNbr, Color = excluded.Color, Rarity = excluded.Rarity,
    CardType = excluded.CardType, CastingCost = excluded.CastingCost,
    Strength = excluded.Strength, Artist = excluded.Artist, Price = excluded.Price,
    Foil = excluded.Foil, CardText = excluded.CardText;
COMMIT;
