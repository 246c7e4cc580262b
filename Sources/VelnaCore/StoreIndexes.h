#pragma once
// Expressions the store indexes, shared by the schema and the queries that must name them exactly as indexed
// for SQLite to use the index.

// A review row's time, NULL for a row that is not JSON (so that writing such a row still succeeds).
#define VELNA_REVIEW_AT "(CASE WHEN json_valid(row) THEN json_extract(row,'$.at') END)"
// 0 for a review row whose card was certainly not new (its prevState a number of 1 or more either way, as
// whole-number reading takes it), 1 for every other row: those are read to find new cards answered.
#define VELNA_REVIEW_NEWISH                                                                                  \
    "(CASE WHEN json_valid(row) AND json_type(row,'$.prevState') IN ('integer','real') AND "                 \
    "abs(json_extract(row,'$.prevState')) BETWEEN 1 AND 1e18 THEN 0 ELSE 1 END)"
// A card row's deck id as SQLite reads it, NULL for a row that is not JSON (so that writing such a row still
// succeeds).
#define VELNA_CARD_DECK "(CASE WHEN json_valid(row) THEN json_extract(row,'$.deckId') END)"
