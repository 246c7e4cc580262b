#pragma once
// Expressions the store indexes, shared by the schema and the queries that must name them exactly as indexed
// for SQLite to use the index.

// A review row's time, NULL for a row that is not JSON (so that writing such a row still succeeds).
#define VELNA_REVIEW_AT "(CASE WHEN json_valid(row) THEN json_extract(row,'$.at') END)"
