-- A small collection before the Fifth Dawn release: a few series, the 44
-- Onslaught cards numbered 38000 to 38043 with Ironfist Crusher last (the
-- numbering the release corrects), some owned quantities and goals.
INSERT INTO Series (SeriesCD, SeriesName, ReleaseDate, CardCount, LegalE, LegalS, SortOrder) VALUES
  ('5E', 'Fifth Edition',   '1997-03-24 00:00:00', 449, 1, 1, 50),
  ('IA', 'Ice Age',         '1995-06-01 00:00:00', 383, 1, 1, 40),
  ('MR', 'Mirage',          '1996-10-08 00:00:00', 350, 1, 1, 60),
  ('IV', 'Invasion',        '2000-10-02 00:00:00', 350, 1, 1, 110),
  ('OD', 'Odyssey',         '2001-10-01 00:00:00', 350, 1, 1, 120),
  ('ON', 'Onslaught',       '2002-10-07 00:00:00', 350, 1, 1, 130),
  ('MI', 'Mirrodin',        '2003-10-02 00:00:00', 306, 1, 1, 140),
  ('DS', 'Darksteel',       '2004-02-06 00:00:00', 165, 1, 1, 150);

WITH RECURSIVE n(x) AS (SELECT 38000 UNION ALL SELECT x + 1 FROM n WHERE x < 38042)
INSERT INTO Card (Series, Title, EncNbr, Rarity)
  SELECT 'ON', 'Onslaught Card ' || (x - 37999), x, 'C' FROM n;
INSERT INTO Card (Series, Title, EncNbr, Color, Rarity, CardType, Artist, Quantity)
  VALUES ('ON', 'Ironfist Crusher', 38043, 'White', 'U', 'Creature - Human Soldier', 'Iain McCaig', 3);
INSERT INTO Card (Series, Title, EncNbr, Color, Rarity, CardType, Price, Quantity) VALUES
  ('MI', 'Solemn Simulacrum', 39001, 'Artifact', 'R', 'Artifact Creature - Golem', 4.5, 2),
  ('DS', 'Skullclamp',        39501, 'Artifact', 'U', 'Artifact - Equipment',      2.25, 4);

INSERT INTO Spell (Title, SpellType, CastingCost) VALUES ('Skullclamp', 'Artifact', '1');
INSERT INTO Creature (Title, CreatureType, Power, Toughness) VALUES ('Solemn Simulacrum', 'Golem', 2, 2);

INSERT INTO Goal (GoalID, Description, SortOrder, Achieved) VALUES
  (1, 'Complete Onslaught', 10, 0),
  (2, 'Four of every Mirrodin common', 20, 1);

INSERT INTO Cycle (CycleID, CycleName) VALUES (8, 'Onslaught Cycle'), (9, 'Mirrodin Block');
